// The signature table: programs not built on this platform that count as
// applications while they run. The file beos/etc/app_signatures in the boot
// volume holds "signature absolute-path" per line, and after the path
// these options, each at most once:
//   memory=tree     the application's team holds the memory of its whole
//                   process tree (memory=process, the default: its own);
//   user=NAME,...   processes of these users count too, besides root's and
//                   this process's user's;
//   quit=SIGNAL     the signal that asks the application to quit: SIGINT,
//                   SIGQUIT, SIGTERM (the default), SIGHUP, SIGUSR1 or
//                   SIGUSR2, with or without "SIG";
// and, at most one of
//   match=PATTERN   the process's command line must match the extended
//                   regular expression (CommandPattern.h); the pattern is
//                   the rest of the line, so this option comes last;
//   pidfile=PATH    the application is the process whose pid that file
//                   holds (PidFile.h), for services that put themselves in
//                   the background.
// The path, and a pid file's, runs up to the next blank that is followed
// by an option's name and "=", so a path may hold blanks. Whoever can write
// the table decides which processes the roster names, so it counts only
// when it, and every folder on the way to it, can be trusted for this
// process's user (TrustedPath.h).
#pragma once

#include <SupportDefs.h>

#include <iterator>
#include <memory>
#include <signal.h>
#include <stdint.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "linux/host/TrustedPath.h"
#include "linux/table/CommandPattern.h"

namespace BPrivate {

// Whose memory an application's team holds: its own process's, or that of
// the process and all its descendants.
enum class MemoryScope { kProcess, kTree };

class SignatureTable {
public:
	// A table larger than this is refused whole, unread: its lines would
	// cost the roster memory and work in proportion.
	static const size_t kSizeLimit = 16 << 20;

	static std::string Path();
	// The table as the file now holds it; re-read when the file changes.
	// Lines that cannot be read are said on standard error as each version
	// of the file is first read; a file that cannot be trusted, once. A
	// file that cannot be opened for want of descriptors leaves the table
	// read before in use, and is said once until a table is read again; a
	// file larger than kSizeLimit, or one that cannot be read, is refused,
	// said once, and the table read before stays.
	static std::shared_ptr<const SignatureTable> Current();
	// The table that `file` (TrustedPath::Open of the table at
	// `fileName`) holds, when the file and the way to it can be trusted
	// for this process's user. Empty when it is missing or refused, and
	// then `refusal` says why ("the signature table PATH FAULT"); null
	// when it is trusted but cannot be read, or is larger than kSizeLimit,
	// which `refusal` then says. Nothing is said.
	static std::shared_ptr<SignatureTable> Read(const TrustedPath& file,
		const std::string& fileName, std::string& refusal);

	// A program that is an application while it runs: the executable, a
	// path that may go through links, and the signature it counts under;
	// at most one of a pattern and a pid file; the users named besides
	// root and this process's user; the signal that asks it to quit. An
	// entry of a table is a view of it, valid while the table is.
	struct Entry {
		std::string_view signature;
		std::string_view executable;
		std::shared_ptr<const CommandPattern> pattern;
		std::string_view pidFile;
		MemoryScope memory = MemoryScope::kProcess;
		int quit = SIGTERM;
		std::vector<uid_t> users;
		size_t line = 0;  // its line in the file, from 1
	};

	// The entries in the order of the file's lines, each made as it is
	// looked at.
	class EntryList {
	public:
		class Iterator {
		public:
			using iterator_category = std::input_iterator_tag;
			using value_type = Entry;
			using difference_type = std::ptrdiff_t;
			using pointer = void;
			using reference = Entry;

			Iterator(const SignatureTable& table, size_t index);
			Entry operator*() const;
			Iterator& operator++();
			bool operator==(const Iterator& other) const
				{ return fIndex == other.fIndex; }

		private:
			const SignatureTable* fTable;
			size_t fIndex;
			size_t fOptions;  // the first options at or after fIndex's
		};

		explicit EntryList(const SignatureTable& table) : fTable(table) {}
		size_t size() const { return fTable.fLines.size(); }
		bool empty() const { return fTable.fLines.empty(); }
		Entry operator[](size_t index) const { return fTable.EntryAt(index); }
		Entry front() const { return fTable.EntryAt(0); }
		Iterator begin() const { return Iterator(fTable, 0); }
		Iterator end() const { return Iterator(fTable, size()); }

	private:
		const SignatureTable& fTable;
	};

	SignatureTable() = default;
	// A table of these entries, copied, as if read in that order.
	explicit SignatureTable(const std::vector<Entry>& entries);
	SignatureTable(const SignatureTable&) = delete;
	SignatureTable& operator=(const SignatureTable&) = delete;
	SignatureTable(SignatureTable&&) = default;

	bool IsEmpty() const { return fLines.empty(); }
	EntryList Entries() const { return EntryList(*this); }
	// Each path that the entries name once, sorted: their executables, and
	// their pid files.
	std::vector<std::string_view> Executables() const;
	std::vector<std::string_view> PidFiles() const;

	// Reads the table's lines; those that are not pairs, whose paths the
	// kernel would not take, or whose options are not, are skipped: the
	// first twenty each with a line in Problems() that names the file, the
	// line and the fault (its first 300 bytes), the others counted in a
	// last line. A line read whose pattern holds an option's name has a
	// line there too, without being skipped, counted alike. User names are
	// looked up as the table is read.
	void Parse(const std::string& text, const std::string& fileName);
	const std::vector<std::string>& Problems() const { return fProblems; }
	// Whether nothing is at the path, or a link to nothing, and how that
	// is said of an entry's executable: "the signature table FILE line N
	// names EXECUTABLE, which does not exist".
	static bool IsMissing(std::string_view path);
	// Without an instance named, the instances whose folders beside the
	// table hold a table of their own, by name; none while one is named.
	static std::vector<std::string> InstancesWithTables();
	// "the signature table FILE does not exist, but the instances A, B
	// have tables of their own".
	static std::string DescribeInstances(const std::string& fileName,
		const std::vector<std::string>& instances);
	// Whether a line has the signature.
	bool Names(const std::string& signature) const;
	// "no line of the signature table FILE names SIGNATURE; its lines name
	// OTHER (line N), ...", of a table that holds lines of other
	// signatures alone: the first twenty, the others counted ("... and N
	// more lines").
	std::string DescribeUnnamed(const std::string& fileName,
		const std::string& signature) const;
	// The name of a signal that quit= may give, "SIGTERM" and the like.
	static std::string QuitSignalName(int number);
	static std::string DescribeMissing(const std::string& fileName,
		const Entry& entry);
	// The entry with copies of its texts of its own, for as long as it is
	// held: a running application keeps its line, not the whole table it
	// was read in, once that table is replaced.
	static std::shared_ptr<const Entry> Hold(const Entry& entry);

private:
	// A line as kept, in 8 bytes, as a table may hold hundreds of
	// thousands: where its signature begins in fText, its executable
	// following it there, and its number in the file.
	struct Line {
		uint32 text;
		uint32 number;
	};
	// What only some lines carry, kept for those alone, in the order of
	// their lines.
	struct Options {
		uint32 line;     // the index of its line in fLines
		uint32 pidFile;  // where its pid file begins in fText, or kNone
		MemoryScope memory;
		int quit;
		std::shared_ptr<const CommandPattern> pattern;
		std::vector<uid_t> users;
	};
	static const uint32 kNone = UINT32_MAX;

	void ParseLine(std::string_view line, size_t number,
		const std::string& fileName, size_t& skipped, size_t& warned);
	void Add(const Entry& entry);
	uint32 AddText(std::string_view text);
	std::string_view TextAt(uint32 offset) const;
	Entry EntryAt(size_t index) const;
	Entry EntryAt(size_t index, size_t options) const;
	void Clear();

	// The texts of the entries, each ended by a NUL.
	std::string fText;
	std::vector<Line> fLines;
	std::vector<Options> fOptions;
	std::vector<std::string> fProblems;
};

}
