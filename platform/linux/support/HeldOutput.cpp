#include "linux/support/HeldOutput.h"

#include <errno.h>
#include <iostream>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "linux/support/Fatal.h"

namespace BPrivate {

namespace {

// Past this much text, what is buffered goes out without waiting for a
// flush, as stdio's buffer would.
const size_t kMostBuffered = 65536;


class ReportBuffer : public std::streambuf {
public:
	// Writes out what is buffered; false when it could not be written.
	bool WriteOut();
	// Writes out what was flushed, not the start of a line written after.
	void WriteFlushed();
	// Whether a flush holds the text instead of writing it.
	void SetHolding(bool holding);

protected:
	int_type overflow(int_type character) override;
	std::streamsize xsputn(const char* text, std::streamsize count) override;
	int sync() override;

private:
	// With the lock held.
	bool Write(size_t size);

	std::mutex fLock;
	std::string fText;
	bool fHolding = false;
	// How much of the text was held by a flush.
	size_t fFlushed = 0;
	// A write failed (the reader went away): the stream says so at its
	// next flush, as it did over stdio.
	bool fFailed = false;
};


// The stream std::cerr is tied to: its flush writes what is held.
class ReleasingBuffer : public std::streambuf {
protected:
	int sync() override
	{
		WriteHeldOutput();
		return 0;
	}
};


ReportBuffer* sBuffer = nullptr;


bool
ReportBuffer::WriteOut()
{
	std::lock_guard<std::mutex> guard(fLock);
	return Write(fText.size());
}


void
ReportBuffer::WriteFlushed()
{
	std::lock_guard<std::mutex> guard(fLock);
	Write(fFlushed);
}


bool
ReportBuffer::Write(size_t size)
{
	size_t written = 0;
	while (written < size) {
		ssize_t count = write(STDOUT_FILENO, fText.data() + written,
			size - written);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0) {
			fFailed = true;
			break;
		}
		written += static_cast<size_t>(count);
	}
	fText.erase(0, size);
	fFlushed = 0;
	return !fFailed;
}


void
ReportBuffer::SetHolding(bool holding)
{
	std::lock_guard<std::mutex> guard(fLock);
	fHolding = holding;
}


std::streambuf::int_type
ReportBuffer::overflow(int_type character)
{
	if (traits_type::eq_int_type(character, traits_type::eof()))
		return traits_type::not_eof(character);
	char text = traits_type::to_char_type(character);
	return xsputn(&text, 1) == 1 ? character : traits_type::eof();
}


std::streamsize
ReportBuffer::xsputn(const char* text, std::streamsize count)
{
	bool full;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fText.append(text, static_cast<size_t>(count));
		full = fText.size() > kMostBuffered;
	}
	if (full)
		WriteOut();
	return count;
}


int
ReportBuffer::sync()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fHolding) {
			fFlushed = fText.size();
			return fFailed ? -1 : 0;
		}
	}
	return WriteOut() ? 0 : -1;
}

}


void
HoldReportOutput()
{
	if (sBuffer != nullptr)
		return;
	if (atexit(WriteHeldOutput) != 0)
		CannotStart(EX_OSERR, "cannot arrange the output's write at exit",
			ENOMEM);
	// Whatever went through stdio before goes first.
	fflush(stdout);
	// Never destroyed: the streams use them until the process has gone.
	sBuffer = new ReportBuffer;
	static std::ostream& releaser = *new std::ostream(new ReleasingBuffer);
	std::cout.rdbuf(sBuffer);
	std::cerr.tie(&releaser);
}


void
HoldFlushes()
{
	if (sBuffer != nullptr)
		sBuffer->SetHolding(true);
}


void
EndHeldFlushes()
{
	if (sBuffer == nullptr)
		return;
	sBuffer->SetHolding(false);
	sBuffer->WriteOut();
}


void
WriteHeldOutput()
{
	if (sBuffer != nullptr)
		sBuffer->WriteOut();
}


void
WriteFlushedOutput()
{
	if (sBuffer != nullptr)
		sBuffer->WriteFlushed();
}

}
