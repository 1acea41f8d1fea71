// What the resource tests share: files and folders, running the tools,
// sample resources and small synthetic ELF files.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <sys/types.h>
#include <vector>

#include "linux/resources/ByteOrder.h"
#include "linux/resources/ResourceReader.h"

namespace Testing {

using BPrivate::ByteOrder;
using BPrivate::Resource;

std::vector<uint8> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8>& bytes,
	mode_t mode = 0644);

// A folder of its own for a test, removed with everything in it.
class TemporaryFolder {
public:
	TemporaryFolder();
	~TemporaryFolder();

	std::string Path(const std::string& name) const;
	std::vector<std::string> Entries() const;

private:
	std::string fPath;
};

struct CommandResult {
	int status;  // exit status, or -1 when the command did not exit
	std::string out;
	std::string err;
};

CommandResult RunCommand(const std::vector<std::string>& arguments);

// Three resources of two types, named and not, as a test might read them.
std::vector<Resource> SampleResources();

// A plain resource file: 'R' 'S' 0 0, then the resources.
std::vector<uint8> ResourceFile(const std::vector<Resource>& resources,
	ByteOrder order = BPrivate::kLittleEndian);

// The parts of a small ELF file: a header, two program headers (a load
// segment from 0 and a note), and three sections (null, bits, no bits);
// the file ends with the last part.
struct ElfShape {
	bool is64 = true;
	ByteOrder order = BPrivate::kLittleEndian;
	bool programHeaders = true;
	uint64 loadSize = 0x180;
	uint64 loadAlignment = 0x1000;
	uint64 sectionOffset = 0x200;
	uint64 sectionSize = 0xa0;
	uint64 sectionHeaders = 0x2a0;
	// The counts in section 0: e_shnum 0 and the section count in its
	// size, e_phnum 0xffff and the program header count in its info.
	bool extendedCounts = false;
};

std::vector<uint8> MakeElf(const ElfShape& shape);

// The info table's check sum, worked out here again: the bytes as
// big-endian words, a short last one taking the low-order bytes.
uint32 CheckSum(const uint8* bytes, size_t size);

// The info table that the resources should get: a block per type in the
// order types first appear, infos in index order, separators, end record.
std::vector<uint8> ExpectedInfoTable(const std::vector<Resource>& resources,
	ByteOrder order);

// Checks resources, from their first byte to the file's end, against every
// rule of the layout: header, index section and entries, the fill pattern
// in every unused word, the unknown section, the data one block after
// another, the info table and its check sum.
void ExpectLayout(const uint8* bytes, size_t size, ByteOrder order,
	const std::vector<Resource>& expected);

}
