// An open file descriptor, closed when its owner goes.
#pragma once

#include <unistd.h>
#include <utility>

namespace BPrivate {

// Holds -1 for no descriptor; a move leaves -1 behind, so that one owner alone closes the number.
class FileDescriptor {
public:
	explicit FileDescriptor(int fd = -1) : fFd(fd) {}
	FileDescriptor(FileDescriptor&& other) : fFd(std::exchange(other.fFd, -1)) {}
	FileDescriptor& operator=(FileDescriptor&& other)
	{
		// Without this test, moving an object onto itself would close its descriptor and leave -1.
		if (this != &other) {
			Reset();
			fFd = std::exchange(other.fFd, -1);
		}
		return *this;
	}
	~FileDescriptor() { Reset(); }

	bool IsValid() const { return fFd >= 0; }
	int Get() const { return fFd; }
	void Reset()
	{
		if (fFd >= 0)
			close(fFd);
		fFd = -1;
	}

private:
	FileDescriptor(const FileDescriptor&) = delete;
	FileDescriptor& operator=(const FileDescriptor&) = delete;

	int fFd;
};

}
