/*
 * Builds inputs for the resource tests and checks written resources against a second account of
 * the format. MakeElf and ResourceFile give byte vectors that WriteBytes can put into a
 * TemporaryFolder, and RunCommand starts a program and collects what it printed. ExpectLayout
 * walks resources word by word and compares their tail with ExpectedInfoTable, which closes its
 * table with CheckSum. Problems are reported through gtest, so the helpers belong inside a running
 * test; a failed ASSERT leaves only the helper, not the test that called it.
 */
#include "ResourceTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ResourceWriter.h"
#include "linux/resources/ResourceFormat.h"

extern char** environ;

namespace Testing {

using namespace BPrivate;

std::vector<uint8>
ReadBytes(const std::string& path)
{
	// A file that cannot be opened fails the test without stopping it, and the result is then
	// empty.
	std::ifstream file(path, std::ios::binary);
	EXPECT_TRUE(file.good()) << path;
	return std::vector<uint8>(std::istreambuf_iterator<char>(file),
		std::istreambuf_iterator<char>());
}


void
WriteBytes(const std::string& path, const std::vector<uint8>& bytes,
	mode_t mode)
{
	{
		std::ofstream file(path, std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char*>(bytes.data()),
			static_cast<std::streamsize>(bytes.size()));
		ASSERT_TRUE(file.good()) << path;
	}
	// Setting the mode afterwards keeps the umask from taking bits away, and it also reaches a
	// file that existed before.
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}


TemporaryFolder::TemporaryFolder()
{
	std::string pattern = std::string(getenv("TMPDIR") != nullptr
		? getenv("TMPDIR") : "/tmp") + "/varnock-resources.XXXXXX";
	// mkdtemp replaces the X's in place, so it needs the string's own writable buffer. fPath stays
	// empty when no folder was made.
	if (mkdtemp(pattern.data()) != nullptr)
		fPath = pattern;
	EXPECT_FALSE(fPath.empty());
}


TemporaryFolder::~TemporaryFolder()
{
	// Entries has closed the folder before the first unlink. unlink takes files and rmdir an empty
	// folder, so a test may leave files here but no subfolder.
	for (const std::string& entry : Entries())
		EXPECT_EQ(unlink(Path(entry).c_str()), 0) << entry;
	EXPECT_EQ(rmdir(fPath.c_str()), 0);
}


std::string
TemporaryFolder::Path(const std::string& name) const
{
	return fPath + "/" + name;
}


std::vector<std::string>
TemporaryFolder::Entries() const
{
	std::vector<std::string> entries;
	DIR* dir = opendir(fPath.c_str());
	if (dir == nullptr)
		return entries;
	while (struct dirent* entry = readdir(dir)) {
		// Copied at once, since the next readdir may overwrite the entry.
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			entries.push_back(name);
	}
	closedir(dir);
	return entries;
}


// Runs a command to its end and returns its exit status and output. The output goes to files
// instead of pipes, so the child cannot block on a full pipe while this waits, and the files are
// read after the wait. The arguments must not be empty, and the first must be a path, because
// posix_spawn does not search PATH.
CommandResult
RunCommand(const std::vector<std::string>& arguments)
{
	TemporaryFolder folder;
	std::string out = folder.Path("out");
	std::string err = folder.Path("err");
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0600);

	std::vector<char*> argv;
	// The pointers borrow from the caller's strings, which outlive the spawn.
	for (const std::string& argument : arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);

	CommandResult result = {-1, "", ""};
	pid_t pid;
	int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
		environ);
	posix_spawn_file_actions_destroy(&actions);
	EXPECT_EQ(error, 0) << arguments[0];
	int status;
	// A command ended by a signal has no exit status, so the result keeps its -1.
	if (error == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
		result.status = WEXITSTATUS(status);
	std::vector<uint8> bytes = ReadBytes(out);
	result.out.assign(bytes.begin(), bytes.end());
	bytes = ReadBytes(err);
	result.err.assign(bytes.begin(), bytes.end());
	return result;
}


std::vector<Resource>
SampleResources()
{
	auto text = [](const std::string& value) {
		std::vector<uint8> data(value.begin(), value.end());
		// The stored text includes its terminating zero: "application/x-vnd.test" has 22
		// characters and gives 23 bytes.
		data.push_back(0);
		return data;
	};
	return {
		{'MIMS', 1, "BEOS:APP_SIG", text("application/x-vnd.test")},
		{'APPF', 1, "BEOS:APP_FLAGS", {0x05, 0, 0, 0}},
		{'MIMS', 2, "BEOS:TYPE", text("application/x-vnd.Be-elfexecutable")},
	};
}


std::vector<uint8>
ResourceFile(const std::vector<Resource>& resources, ByteOrder order)
{
	std::vector<uint8> bytes;
	std::string error;
	EXPECT_EQ(WriteResources(resources, order, bytes, error), B_OK) << error;
	// The magic goes in front only after writing, so the offsets inside the resources still count
	// from the resources' own first byte.
	bytes.insert(bytes.begin(), kResourceFileMagic,
		kResourceFileMagic + kResourceFileHeaderSize);
	return bytes;
}


std::vector<uint8>
MakeElf(const ElfShape& shape)
{
	const size_t address = shape.is64 ? 8 : 4;
	const size_t headerSize = shape.is64 ? 64 : 52;
	const size_t programHeaderSize = shape.is64 ? 56 : 32;
	const size_t sectionHeaderSize = shape.is64 ? 64 : 40;
	const size_t programHeaderCount = shape.programHeaders ? 2 : 0;
	const size_t sectionCount = 3;
	const uint64 noteOffset = 0x180;
	const uint64 noteSize = 0x20;

	// The file must reach past its furthest part. With the 64-bit defaults the section headers end
	// last, at 0x2a0 + 3 * 64 = 0x360; in the 32-bit class they end at 0x2a0 + 3 * 40 = 0x318. The
	// section without bits is left out of this.
	uint64 fileSize = shape.sectionHeaders + sectionCount * sectionHeaderSize;
	fileSize = std::max(fileSize, shape.sectionOffset + shape.sectionSize);
	if (shape.programHeaders)
		fileSize = std::max({fileSize, shape.loadSize, noteOffset + noteSize});
	std::vector<uint8> bytes(fileSize, 0);
	uint8* b = bytes.data();
	auto put = [&](size_t offset, size_t width, uint64 value) {
		WriteUnsigned(b + offset, width, value, shape.order);
	};

	const uint8 ident[] = {0x7f, 'E', 'L', 'F', uint8(shape.is64 ? 2 : 1),
		uint8(shape.order == kBigEndian ? 2 : 1), 1};
	std::copy(std::begin(ident), std::end(ident), b);
	put(16, 2, 2);  // ET_EXEC
	put(18, 2, shape.is64 ? 62 : 3);
	put(20, 4, 1);
	// The class decides where the fields fall: the program header offset is at 32 in a 64-bit file
	// and at 28 in a 32-bit one, and the fields from the header size on start at 52 or 40.
	size_t field = 24 + address;  // past e_entry
	put(field, address, shape.programHeaders ? headerSize : 0);
	put(field + address, address, shape.sectionHeaders);
	field += 2 * address + 4;  // past e_flags
	put(field, 2, headerSize);
	put(field + 2, 2, programHeaderSize);
	put(field + 4, 2, shape.extendedCounts ? 0xffff : programHeaderCount);
	put(field + 6, 2, sectionHeaderSize);
	put(field + 8, 2, shape.extendedCounts ? 0 : sectionCount);

	// p_type, then offset, filesz and align where the class keeps them.
	auto program = [&](size_t index, uint32 type, uint64 offset, uint64 size,
			uint64 align) {
		size_t at = headerSize + index * programHeaderSize;
		put(at, 4, type);
		// The 64-bit class keeps the flags right after the type, which moves the offset from 4 to
		// 8. Flags and addresses stay zero, and the size is written for both file and memory.
		if (shape.is64) {
			put(at + 8, 8, offset);
			put(at + 32, 8, size);
			put(at + 40, 8, size);
			put(at + 48, 8, align);
		} else {
			put(at + 4, 4, offset);
			put(at + 16, 4, size);
			put(at + 20, 4, size);
			put(at + 28, 4, align);
		}
	};
	if (shape.programHeaders) {
		program(0, 1, 0, shape.loadSize, shape.loadAlignment);
		program(1, 4, noteOffset, noteSize, 4);
	}

	auto section = [&](size_t index, uint32 type, uint64 offset, uint64 size) {
		size_t at = shape.sectionHeaders + index * sectionHeaderSize;
		put(at + 4, 4, type);
		put(at + (shape.is64 ? 24 : 16), address, offset);
		put(at + (shape.is64 ? 32 : 20), address, size);
	};
	// Section 0 is all zero unless it carries the counts: then its size is 3 and its info is 2, or
	// 0 without program headers.
	section(0, 0, 0, shape.extendedCounts ? sectionCount : 0);
	if (shape.extendedCounts)
		put(shape.sectionHeaders + (shape.is64 ? 44 : 28), 4, programHeaderCount);
	section(1, 1, shape.sectionOffset, shape.sectionSize);
	// No bits: takes no room in the file, wherever it claims to be.
	section(2, 8, fileSize, 0x5000);
	return bytes;
}


uint32
CheckSum(const uint8* bytes, size_t size)
{
	uint64 sum = 0;
	// Rounded down to full words. For the bytes 00 00 00 01 02 03 this is 4, the sum is 1, the
	// rest is 0x0203, and the result is 0x0204. The words are big-endian whatever the order of the
	// file.
	size_t whole = size / 4 * 4;
	for (size_t i = 0; i < whole; i += 4) {
		sum += uint32(bytes[i]) << 24 | uint32(bytes[i + 1]) << 16
			| uint32(bytes[i + 2]) << 8 | bytes[i + 3];
	}
	uint32 last = 0;
	for (size_t i = whole; i < size; i++)
		last = last << 8 | bytes[i];
	return static_cast<uint32>(sum + last);
}


std::vector<uint8>
ExpectedInfoTable(const std::vector<Resource>& resources, ByteOrder order)
{
	std::vector<uint8> table;
	auto put = [&](size_t width, uint64 value) {
		// The table grows first, because resizing may move the data that the pointer is then taken
		// from.
		table.resize(table.size() + width);
		WriteUnsigned(table.data() + table.size() - width, width, value,
			order);
	};
	// A list searched in order keeps the types as they first appear, where a sorted set would not.
	std::vector<type_code> types;
	for (const Resource& resource : resources) {
		if (std::find(types.begin(), types.end(), resource.type) == types.end())
			types.push_back(resource.type);
	}
	for (type_code type : types) {
		put(4, type);
		for (size_t index = 0; index < resources.size(); index++) {
			const Resource& resource = resources[index];
			if (resource.type != type)
				continue;
			put(4, uint32(resource.id));
			// The index is the resource's place among all resources, from 0, not its place within
			// the block of its type.
			put(4, index);
			// The length counts the terminating zero, so "BEOS:TYPE" gives 10. A resource without
			// a name gives 0 and no bytes at all.
			put(2, resource.name.empty() ? 0 : resource.name.size() + 1);
			if (!resource.name.empty()) {
				table.insert(table.end(), resource.name.begin(),
					resource.name.end());
				table.push_back(0);
			}
		}
		put(4, 0xffffffff);
		put(4, 0xffffffff);
	}
	// Without resources there is no block to end, yet one separator is still expected.
	if (types.empty()) {
		put(4, 0xffffffff);
		put(4, 0xffffffff);
	}
	// The sum covers all that was put so far and is worked out before put grows the table. For an
	// empty list, two words of 0xffffffff add up to 0x1fffffffe, which is cut to 0xfffffffe.
	put(4, CheckSum(table.data(), table.size()));
	put(4, 0);
	return table;
}


void
ExpectLayout(const uint8* bytes, size_t size, ByteOrder order,
	const std::vector<Resource>& expected)
{
	const uint32 pattern[3] = {0xffffffff, 0x000003e9, 0x00000000};
	const size_t count = expected.size();
	// The section takes 132 bytes before its entries and 12 for each, in units of 0x600. 117
	// entries need 132 + 1404 = 1536 = 0x600 and just fit; 118 need 1548 and take 0xc00.
	size_t indexSize = 0x600;
	while (indexSize < 132 + 12 * count)
		indexSize += 0x600;
	const size_t adminSize = 0x44 + indexSize;
	const size_t dataStart = adminSize + 0x168;
	// Stops here when the bytes are too few, since the words up to dataStart are read without
	// further checks.
	ASSERT_GE(size, dataStart);
	auto word = [&](size_t offset) { return Read32(bytes + offset, order); };
	// Reports the first word that breaks the pattern in [start, end).
	auto expectFill = [&](size_t start, size_t end, const char* where) {
		for (size_t offset = start; offset < end; offset += 4) {
			// The pattern's phase counts from the resources' first byte, not from the start of the
			// filled range: offset 0x4c is word 19, and 19 % 3 = 1 expects 0x000003e9.
			if (word(offset) != pattern[offset / 4 % 3]) {
				ADD_FAILURE() << where << ": word at 0x" << std::hex << offset
					<< " is 0x" << word(offset) << ", not the fill pattern's 0x"
					<< pattern[offset / 4 % 3];
				return;
			}
		}
	};

	// The header.
	EXPECT_EQ(word(0), 0x444f1000u);
	EXPECT_EQ(word(4), count);
	EXPECT_EQ(word(8), 0x44u);
	EXPECT_EQ(word(12), adminSize);
	for (size_t offset = 16; offset < 0x44; offset += 4)
		EXPECT_EQ(word(offset), 0u) << "header padding at " << offset;

	// The index section's header.
	EXPECT_EQ(word(0x44), 0x44u);
	EXPECT_EQ(word(0x48), indexSize);
	expectFill(0x4c, 0x50, "index section word 2");
	EXPECT_EQ(word(0x50), adminSize);
	EXPECT_EQ(word(0x54), 0x168u);
	expectFill(0x58, 0xbc, "index section words 5 to 29");
	// Kept for the end, because the expected offset is known only once the data sizes are added
	// up.
	uint32 tableOffset = word(0xbc);
	uint32 tableSize = word(0xc0);
	expectFill(0xc4, 0xc8, "index section word 32");

	// The entries, the data they point at, and fill up to the unknown
	// section's end.
	size_t dataOffset = dataStart;
	for (size_t i = 0; i < count; i++) {
		size_t entry = 0xc8 + 12 * i;
		const std::vector<uint8>& data = expected[i].data;
		EXPECT_EQ(word(entry), dataOffset) << "entry " << i;
		EXPECT_EQ(word(entry + 4), data.size()) << "entry " << i;
		EXPECT_EQ(word(entry + 8), 0u) << "entry " << i;
		// Must hold before the copy below, which reads this whole range.
		ASSERT_LE(dataOffset + data.size(), size);
		EXPECT_EQ(std::vector<uint8>(bytes + dataOffset,
			bytes + dataOffset + data.size()), data) << "data of " << i;
		dataOffset += data.size();
	}
	expectFill(0xc8 + 12 * count, adminSize, "index section padding");
	expectFill(adminSize, dataStart, "unknown section");

	// The info table, right after the data and up to the end.
	EXPECT_EQ(tableOffset, dataOffset);
	// Widened so that the sum cannot wrap at 32 bits. Once it equals size, the range compared next
	// lies within the bytes.
	ASSERT_EQ(size_t(tableOffset) + tableSize, size);
	EXPECT_EQ(std::vector<uint8>(bytes + tableOffset, bytes + size),
		ExpectedInfoTable(expected, order));
}

}
