/*
 * Turns a port's identity into a file name and back, and opens the folder such files live in.
 * Names are written by PortFileName and read by ParsePortFileName, which accepts a name only if
 * writing it again gives the same text, so the two must change together. Opening reports failure
 * through an invalid descriptor, a problem text, a flag and errno; OpenPortFolderToStart turns
 * these into an exit code.
 */
#include "linux/ports/PortFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/host/TrustedPath.h"
#include "linux/support/Fatal.h"

namespace BPrivate {

namespace {

// Neither '%' nor '/' is plain: a '%' in an encoded name can then only begin an escape, and a
// signature cannot add a path separator.
bool
IsPlainSignatureCharacter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
		|| (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'
		|| c == '+';
}


std::string
Encode(const std::string& signature)
{
	std::string encoded;
	for (char c : signature) {
		if (IsPlainSignatureCharacter(c)) {
			encoded += c;
		} else {
			// Holds '%', two digits and the terminator. Without the cast a negative char would
			// widen to eight digits and be cut short: byte 0xE9 would give "%FF", not "%E9".
			char escape[4];
			snprintf(escape, sizeof(escape), "%%%02X",
				static_cast<unsigned char>(c));
			encoded += escape;
		}
	}
	return encoded;
}


// Looser than Encode: "%2f" also decodes to '/'. ParsePortFileName's final comparison rejects such
// spellings.
bool
Decode(const std::string& encoded, std::string& signature)
{
	signature.clear();
	for (size_t i = 0; i < encoded.size(); i++) {
		if (encoded[i] != '%') {
			if (!IsPlainSignatureCharacter(encoded[i]))
				return false;
			signature += encoded[i];
			continue;
		}
		if (i + 2 >= encoded.size())
			return false;
		char* end;
		std::string hex = encoded.substr(i + 1, 2);
		long value = strtol(hex.c_str(), &end, 16);
		// Refusing zero keeps NUL bytes out of the signature.
		if (*end != '\0' || value <= 0)
			return false;
		signature += static_cast<char>(value);
		i += 2;
	}
	return !signature.empty();
}


bool
ParseNumber(const std::string& text, uint64& value)
{
	// The largest uint64 has 20 digits; a 20-digit number above it passes here and is caught by
	// ERANGE below.
	if (text.empty() || text.size() > 20
		|| text.find_first_not_of("0123456789") != std::string::npos)
		return false;
	errno = 0;
	value = strtoull(text.c_str(), nullptr, 10);
	return errno == 0;
}


std::string
Describe(const std::string& path, const char* problem)
{
	return "the port folder " + path + " " + problem;
}

}


std::string
PortFolderPath()
{
	return BootPath("/boot/var/run");
}


FileDescriptor
OpenPortFolder(bool create, std::string& problem, bool* misconfigured)
{
	if (misconfigured != nullptr)
		*misconfigured = false;
	std::string path = PortFolderPath();
	if (path.empty()) {
		problem = "XDG_RUNTIME_DIR is unset or not an absolute path, and a "
			"user other than root keeps its port folder there";
		if (misconfigured != nullptr)
			*misconfigured = true;
		return FileDescriptor();
	}
	// In a boot volume one folder is shared by everyone, like /tmp; on the
	// host each user has one of its own, in a parent that only that user
	// (or root) may write.
	bool emulated = HasEmulatedBootVolume();
	mode_t mode = !create ? 0 : emulated ? 01777 : geteuid() == 0 ? 0755
		: 0700;
	TrustedPath folder = TrustedPath::Open(path, TrustedPath::kFolder, mode);
	if (folder.error != 0) {
		problem = folder.IsMissing()
			? Describe(path, "cannot be opened: ") + strerror(ENOENT)
			: folder.Describe("the port folder");
		// Set last, since building the text above may change errno, from which
		// OpenPortFolderToStart picks the exit code.
		errno = folder.error;
		return FileDescriptor();
	}
	problem = folder.Describe("the port folder", geteuid());
	if (!problem.empty()) {
		// errno is not set on this path, so a caller must look at the flag first.
		if (misconfigured != nullptr)
			*misconfigured = true;
		return FileDescriptor();
	}
	return std::move(folder.descriptor);
}


FileDescriptor
OpenPortFolderToStart()
{
	std::string problem;
	bool misconfigured = false;
	FileDescriptor folder = OpenPortFolder(true, problem, &misconfigured);
	int error = errno;
	if (!folder.IsValid()) {
		CannotStart(misconfigured ? EX_CONFIG
			: error == EMFILE || error == ENFILE ? EX_OSERR : EX_CANTCREAT,
			problem);
	}
	return folder;
}


std::string
PortFileName(const PortName& name)
{
	// The nonce is zero-padded to 16 digits, a width ParsePortFileName relies on.
	char nonce[17];
	snprintf(nonce, sizeof(nonce), "%016llx", (unsigned long long)name.nonce);
	return std::to_string(name.team) + "-" + std::to_string(name.startTime)
		+ "-" + nonce + "-" + Encode(name.signature);
}


bool
ParsePortFileName(const std::string& fileName, PortName& name)
{
	// Only the first three dashes separate fields; later ones belong to the signature, where '-'
	// stays unescaped.
	size_t first = fileName.find('-');
	size_t second = first == std::string::npos
		? std::string::npos : fileName.find('-', first + 1);
	size_t third = second == std::string::npos
		? std::string::npos : fileName.find('-', second + 1);
	uint64 team, startTime;
	// A distance of 17 is the dash plus 16 nonce digits. Decode fills in the signature before the
	// nonce is checked, so a failed parse can leave `name` partly changed.
	if (third == std::string::npos || third - second != 17
		|| !ParseNumber(fileName.substr(0, first), team) || team == 0
		|| team > INT32_MAX
		|| !ParseNumber(fileName.substr(first + 1, second - first - 1),
			startTime)
		|| !Decode(fileName.substr(third + 1), name.signature))
		return false;
	char* end;
	std::string nonce = fileName.substr(second + 1, 16);
	name.nonce = strtoull(nonce.c_str(), &end, 16);
	if (*end != '\0')
		return false;
	name.team = static_cast<team_id>(team);
	name.startTime = startTime;
	// One spelling per port: another one of the same team and signature
	// could otherwise stand for it.
	return PortFileName(name) == fileName;
}

}
