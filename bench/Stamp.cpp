/*
 * Reads the monotonic clock and appends stamped lines to a file opened in advance. The constructor
 * does the work that needs getenv, open and fprintf, which leaves Stamp a clock read, formatting
 * on the stack and one write.
 */
#include "Stamp.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>


int64_t
MonotonicNanoseconds()
{
	timespec now;
	if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
		return -1;
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}


StampFile::StampFile()
	:
	fFd(-1)
{
	const char* path = getenv("BENCH_STAMPS");
	if (path == NULL)
		return;
	fFd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
	if (fFd < 0)
		fprintf(stderr, "stamps: cannot open %s: %s\n", path, strerror(errno));
}


StampFile::~StampFile()
{
	if (fFd >= 0)
		close(fFd);
}


// Appends the decimal digits of a non-negative number.
static char*
AppendNumber(char* out, int64_t value)
{
	char digits[24];
	int count = 0;
	// Digits come out lowest first, so 507 is stored as 7, 0, 5 and copied backwards; testing
	// after the step lets zero still give "0".
	do {
		digits[count++] = static_cast<char>('0' + value % 10);
		value /= 10;
	} while (value > 0);
	while (count > 0)
		*out++ = digits[--count];
	return out;
}


void
StampFile::Stamp(const char* kind, pid_t pid) const
{
	if (fFd < 0)
		return;
	int64_t now = MonotonicNanoseconds();
	char line[96];
	char* out = line;
	// Cutting the kind at 32 characters keeps the line within its 96 bytes.
	for (const char* in = kind; *in != '\0' && out < line + 32; in++)
		*out++ = *in;
	*out++ = ' ';
	out = AppendNumber(out, pid);
	*out++ = ' ';
	out = AppendNumber(out, now < 0 ? 0 : now);
	*out++ = '\n';
	// A stamp lost to a failed write shows as a missing figure, not a
	// wrong one.
	ssize_t written = write(fFd, line, static_cast<size_t>(out - line));
	(void)written;
}
