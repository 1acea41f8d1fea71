#include "linux/support/HeldOutput.h"

#include <errno.h>
#include <iostream>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <streambuf>
#include <string>
#include <string_view>
#include <unistd.h>

#include "linux/support/Fatal.h"

namespace BPrivate {

namespace {

// Past this much text, what is buffered goes out without waiting for a
// flush, as stdio's buffer would.
const size_t kMostBuffered = 65536;
const std::string_view kHeldLine = "Area count: ";


class ReportBuffer : public std::streambuf {
public:
	// Writes out what is buffered; false when it could not be written.
	bool WriteOut();
	// Writes out the lines held, and nothing written after them.
	void WriteHeld();

protected:
	int_type overflow(int_type character) override;
	std::streamsize xsputn(const char* text, std::streamsize count) override;
	int sync() override;

private:
	bool EndsWithHeldLine() const;
	// With the lock held.
	bool Write(size_t size);

	std::mutex fLock;
	std::string fText;
	bool fHeld = false;
	size_t fHeldSize = 0;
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
ReportBuffer::WriteHeld()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fHeld)
		Write(fHeldSize);
}


bool
ReportBuffer::Write(size_t size)
{
	fHeld = false;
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
		written += count;
	}
	fText.erase(0, size);
	return !fFailed;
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
		fText.append(text, count);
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
		if (!fHeld && EndsWithHeldLine()) {
			fHeld = true;
			fHeldSize = fText.size();
			return 0;
		}
	}
	return WriteOut() ? 0 : -1;
}


// Whether the text's last line is a report's area count.
bool
ReportBuffer::EndsWithHeldLine() const
{
	std::string_view text = fText;
	if (text.empty() || text.back() != '\n')
		return false;
	text.remove_suffix(1);
	size_t start = text.rfind('\n');
	text.remove_prefix(start == std::string_view::npos ? 0 : start + 1);
	return text.substr(0, kHeldLine.size()) == kHeldLine;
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
WriteHeldOutput()
{
	if (sBuffer != nullptr)
		sBuffer->WriteOut();
}


void
WriteHeldReport()
{
	if (sBuffer != nullptr)
		sBuffer->WriteHeld();
}

}
