#include "linux/table/SignatureTable.h"

#include <mutex>
#include <stdio.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/host/TrustedPath.h"
#include "linux/process/Proc.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/SayOnce.h"

namespace BPrivate {

namespace {

std::string
Trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string::npos)
		return std::string();
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(start, end - start + 1);
}


// Where the line's option begins: the first "match=" or "pidfile=" after a
// blank; npos when there is none.
size_t
FindOption(const std::string& rest)
{
	for (size_t i = 1; i < rest.size(); i++) {
		if ((rest[i - 1] == ' ' || rest[i - 1] == '\t')
			&& (rest.compare(i, 6, "match=") == 0
				|| rest.compare(i, 8, "pidfile=") == 0))
			return i;
	}
	return std::string::npos;
}


}


std::string
SignatureTable::Path()
{
	return BootPath("/boot/beos/etc/app_signatures");
}


std::shared_ptr<const SignatureTable>
SignatureTable::Current()
{
	// Never destroyed: the platform thread may still ask while the process
	// exits.
	struct Cache {
		std::mutex lock;
		std::shared_ptr<const SignatureTable> table;
		struct stat known = {};
		std::string path;
		std::string problem;  // why the file as known is not trusted
	};
	static Cache& cache = *new Cache;
	std::shared_ptr<const SignatureTable>& table = cache.table;
	struct stat& known = cache.known;
	std::string& path = cache.path;

	std::lock_guard<std::mutex> guard(cache.lock);
	std::string currentPath = Path();
	// The whole way to the file is looked at each time: a folder on it may
	// have changed, where the file has not.
	TrustedPath file = TrustedPath::Open(currentPath, TrustedPath::kPlainFile);
	std::string problem = file.Describe("the signature table", geteuid());
	const struct stat& st = file.status;
	if (table != nullptr && currentPath == path && problem == cache.problem
		&& st.st_ino == known.st_ino && st.st_dev == known.st_dev
		&& st.st_mode == known.st_mode && st.st_uid == known.st_uid
		&& st.st_mtim.tv_sec == known.st_mtim.tv_sec
		&& st.st_mtim.tv_nsec == known.st_mtim.tv_nsec)
		return table;

	auto fresh = std::make_shared<SignatureTable>();
	std::string text;
	if (!problem.empty())
		SayOnce("platform: " + problem + "; it is ignored");
	else if (file.IsTrusted() && ReadWhole(file.descriptor.Get(), text)) {
		// Said as each version of the file is first read.
		fresh->Parse(text, currentPath);
		for (const std::string& line : fresh->Problems())
			fprintf(stderr, "%s\n", line.c_str());
	}
	table = fresh;
	path = currentPath;
	known = st;
	cache.problem = problem;
	return table;
}


void
SignatureTable::Parse(const std::string& text, const std::string& fileName)
{
	fEntries.clear();
	fProblems.clear();
	size_t lineNumber = 0;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = Trim(text.substr(start, end - start));
		start = end + 1;
		lineNumber++;
		if (line.empty() || line[0] == '#')
			continue;

		size_t gap = line.find_first_of(" \t");
		std::string signature = line.substr(0, gap);
		std::string rest = gap == std::string::npos
			? std::string() : Trim(line.substr(gap));
		std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
		Entry entry{signature, rest, nullptr, std::string()};
		std::string option, value;
		size_t marker = FindOption(rest);
		if (marker != std::string::npos) {
			entry.executable = Trim(rest.substr(0, marker));
			size_t equals = rest.find('=', marker);
			option = rest.substr(marker, equals - marker);
			value = rest.substr(equals + 1);
		}
		if (signature.find('/') == std::string::npos
			|| entry.executable.empty() || entry.executable[0] != '/') {
			fProblems.push_back(where
				+ "not a \"signature absolute-path\" pair; line skipped");
			continue;
		}
		if (option == "match") {
			std::string problem;
			entry.pattern = CommandPattern::Compile(value, problem);
			if (entry.pattern == nullptr) {
				fProblems.push_back(where + "bad pattern: " + problem
					+ "; line skipped");
				continue;
			}
		} else if (option == "pidfile") {
			entry.pidFile = Trim(value);
			if (entry.pidFile.empty() || entry.pidFile[0] != '/') {
				fProblems.push_back(where
					+ "the pid file is not an absolute path; line skipped");
				continue;
			}
		}
		fEntries.push_back(std::move(entry));
	}
}

}
