/*
 * Turns the bytes of an ELF executable or plain resource file into a list of typed, numbered and
 * named data blocks. ReadResources first locates where the resources start and their byte order,
 * then hands that tail to a ResourceParser. The parser works in three steps that must keep their
 * order: the headers set the section bounds, the index gives each resource's data range, and the
 * info table attaches type, id and name to index entries by position. Nothing reaches the caller's
 * list until all three have succeeded, and the data is copied, so the results outlive the file
 * buffer.
 */
#include "linux/resources/ResourceReader.h"

#include <algorithm>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/resources/ElfExtent.h"
#include "linux/resources/ResourceFormat.h"

namespace BPrivate {

namespace {

// The longest result is "0x", 16 digits and the terminating zero, 19 bytes, so the buffer of 24
// cannot cut a value short.
std::string
Hex(uint64 value)
{
	char text[24];
	snprintf(text, sizeof(text), "0x%llx", (unsigned long long)value);
	return text;
}


// The end is exclusive: start 0x40 and size 0x10 give "0x40-0x50".
std::string
Range(uint64 start, uint64 size)
{
	return Hex(start) + "-" + Hex(start + size);
}


// The resources at the end of a file's bytes. Every read is checked
// against what the file holds; offsets in messages are the file's.
class ResourceParser {
public:
	// The start must not exceed fileSize, or fSize wraps around; LocateResources ensures that. The
	// bytes are not copied, so they must outlive the parser.
	ResourceParser(const uint8* bytes, size_t fileSize, size_t start,
			ByteOrder order)
		:
		fData(bytes + start),
		fSize(fileSize - start),
		fStart(start),
		fOrder(order)
	{
	}

	status_t Parse(std::vector<Resource>& resources, std::string& error);

private:
	// What is known of one resource. ParseEntry fills the offset and size, ParseInfo the rest;
	// hasInfo stays false for an entry that no info names, and Parse then leaves it out.
	struct Entry {
		uint32 offset;
		uint32 size;
		bool hasInfo = false;
		type_code type = 0;
		int32 id = 0;
		std::string name;
	};

	status_t ParseHeaders(std::string& error);
	status_t ParseIndex(std::string& error);
	// The index entry `index`, at offset `at`.
	status_t ParseEntry(size_t index, size_t at, std::string& error);
	// Whether the index entry at the offset is the fill pattern, which
	// follows the last entry.
	bool IsFill(size_t at) const;
	// No two entries' data overlap.
	status_t CheckOverlaps(std::string& error) const;
	status_t ParseInfoTable(std::string& error);
	// One info at offset inside the table; moves offset past it.
	status_t ParseInfo(type_code type, size_t& offset, std::string& error);
	bool IsSeparator(size_t offset) const;

	// Does no bounds check: callers first make sure that four bytes at the offset lie within
	// fSize.
	uint32 Word(size_t offset) const { return Read32(fData + offset, fOrder); }
	// A file offset, for messages.
	std::string At(uint64 offset) const { return Hex(fStart + offset); }
	// Reads fInfoOffset, so it gives a true position only once ParseHeaders has loaded that field.
	std::string TableFault(const std::string& what) const
	{
		return "info table at " + At(fInfoOffset) + ": " + what;
	}

	const uint8* fData;
	size_t fSize;
	size_t fStart;
	ByteOrder fOrder;

	// ParseHeaders sets these four, and the later steps rely on the bounds it checked. Offsets are
	// relative to fData, not to the file.
	uint32 fAdminSize = 0;
	uint32 fCount = 0;
	uint32 fInfoOffset = 0;
	uint32 fInfoSize = 0;
	// In index order and without gaps, because an info refers to its entry by position here.
	std::vector<Entry> fEntries;
};


// Meant to run once for each parser, since fEntries is filled but never cleared. On failure the
// caller's resources stay as they were.
status_t
ResourceParser::Parse(std::vector<Resource>& resources, std::string& error)
{
	status_t status = ParseHeaders(error);
	if (status == B_OK)
		status = ParseIndex(error);
	if (status == B_OK)
		status = ParseInfoTable(error);
	if (status != B_OK)
		return status;

	resources.clear();
	for (const Entry& entry : fEntries) {
		if (!entry.hasInfo)
			continue;
		const uint8* data = fData + entry.offset;
		resources.push_back({entry.type, entry.id, entry.name,
			std::vector<uint8>(data, data + entry.size)});
	}
	return B_OK;
}


// Checks run from the outside in: each size is proven to fit before anything behind it is read or
// subtracted from it.
status_t
ResourceParser::ParseHeaders(std::string& error)
{
	const std::string header = "resources header at " + At(0) + ": ";
	if (fSize < kResourcesHeaderSize) {
		error = header + "truncated: " + std::to_string(fSize) + " of "
			+ std::to_string(kResourcesHeaderSize) + " bytes";
		return B_BAD_DATA;
	}
	uint32 magic = Word(kMagicWord * 4);
	if (magic != kResourcesMagic) {
		error = header + "bad magic " + Hex(magic) + " (expected "
			+ Hex(kResourcesMagic) + ")";
		return B_BAD_DATA;
	}
	fCount = Word(kResourceCountWord * 4);
	uint32 indexOffset = Word(kIndexSectionOffsetWord * 4);
	if (indexOffset != kIndexSectionOffset) {
		error = header + "index section offset " + Hex(indexOffset)
			+ " is not " + Hex(kIndexSectionOffset);
		return B_BAD_DATA;
	}
	fAdminSize = Word(kAdminSectionSizeWord * 4);
	// The first comparison also keeps the subtraction in the second from wrapping. Accepted sizes
	// are 0x644, 0xc44, 0x1244 and so on.
	if (fAdminSize < kIndexSectionOffset + kIndexSectionUnit
		|| (fAdminSize - kIndexSectionOffset) % kIndexSectionUnit != 0) {
		error = header + "admin section size " + Hex(fAdminSize)
			+ " is not " + Hex(kIndexSectionOffset) + " + k * "
			+ Hex(kIndexSectionUnit);
		return B_BAD_DATA;
	}
	// Must come before the reads below: an admin section that fits in the file guarantees that the
	// whole index section header does too.
	if (fAdminSize > fSize) {
		error = header + "admin section of " + Hex(fAdminSize)
			+ " bytes runs past the end of the file at " + At(fSize);
		return B_BAD_DATA;
	}

	const uint8* index = fData + kIndexSectionOffset;
	const std::string section = "index section at "
		+ At(kIndexSectionOffset) + ": ";
	uint32 value = Read32(index + kIndexOffsetWord * 4, fOrder);
	if (value != kIndexSectionOffset) {
		error = section + "offset " + Hex(value) + " is not "
			+ Hex(kIndexSectionOffset);
		return B_BAD_DATA;
	}
	value = Read32(index + kIndexSizeWord * 4, fOrder);
	if (value != fAdminSize - kIndexSectionOffset) {
		error = section + "size " + Hex(value) + " does not fill the admin "
			"section of " + Hex(fAdminSize) + " bytes";
		return B_BAD_DATA;
	}
	value = Read32(index + kUnknownSectionOffsetWord * 4, fOrder);
	if (value != fAdminSize) {
		error = section + "unknown section offset " + Hex(value)
			+ " is not the admin section size " + Hex(fAdminSize);
		return B_BAD_DATA;
	}
	value = Read32(index + kUnknownSectionSizeWord * 4, fOrder);
	if (value != kUnknownSectionSize) {
		error = section + "unknown section size " + Hex(value) + " is not "
			+ Hex(kUnknownSectionSize);
		return B_BAD_DATA;
	}
	// Written as a subtraction because fAdminSize is known to be at most fSize here, so it cannot
	// wrap, whereas a sum could.
	if (kUnknownSectionSize > fSize - fAdminSize) {
		error = "unknown section at " + At(fAdminSize)
			+ ": runs past the end of the file at " + At(fSize);
		return B_BAD_DATA;
	}

	fInfoOffset = Read32(index + kInfoTableOffsetWord * 4, fOrder);
	fInfoSize = Read32(index + kInfoTableSizeWord * 4, fOrder);
	if (fInfoOffset < fAdminSize + kUnknownSectionSize) {
		error = section + "info table offset " + Hex(fInfoOffset)
			+ " lies inside the admin or unknown section";
		return B_BAD_DATA;
	}
	// The first test guards the subtraction in the second. With fSize 0x1000 and offset 0xf00, a
	// table of up to 0x100 bytes passes.
	if (fInfoOffset > fSize || fInfoSize > fSize - fInfoOffset) {
		error = TableFault(Hex(fInfoSize) + " bytes run past the end of the "
			"file at " + At(fSize));
		return B_BAD_DATA;
	}
	return B_OK;
}


status_t
ResourceParser::ParseIndex(std::string& error)
{
	// The count may be wrong: entries go on until the fill pattern starts
	// or the unknown section begins. A count that the section has no room
	// for is no slip but a broken header.
	size_t room = (fAdminSize - kIndexEntriesOffset) / kIndexEntrySize;
	// The count serves for this check alone; the loop below finds the real number of entries. The
	// smallest admin section, 0x644 or 1604 bytes, has entries from offset 200 on, so room is 1404
	// / 12 = 117.
	if (fCount > room) {
		error = "resources header at " + At(0) + ": resource count "
			+ std::to_string(fCount) + " exceeds the index section's room "
			"for " + std::to_string(room) + " entries";
		return B_BAD_DATA;
	}
	for (size_t i = 0; i < room; i++) {
		size_t at = kIndexEntriesOffset + i * kIndexEntrySize;
		if (IsFill(at))
			break;
		status_t status = ParseEntry(i, at, error);
		if (status != B_OK)
			return status;
	}
	return CheckOverlaps(error);
}


// An entry is as long as the three-word pattern, so the pattern has the same phase at each one:
// offset 200 is word 50, and 50 % 3 = 2, which gives 0, 0xffffffff, 0x3e9. The caller keeps the
// offset within the index section.
bool
ResourceParser::IsFill(size_t at) const
{
	return Word(at) == FillWord(at) && Word(at + 4) == FillWord(at + 4)
		&& Word(at + 8) == FillWord(at + 8);
}


status_t
ResourceParser::ParseEntry(size_t index, size_t at, std::string& error)
{
	if (index == kMaxResources) {
		error = "index entry " + std::to_string(index) + " at " + At(at)
			+ ": more than " + std::to_string(kMaxResources)
			+ " resources";
		return B_BAD_DATA;
	}
	Entry entry;
	entry.offset = Word(at);
	entry.size = Word(at + 4);
	const std::string fault = "index entry " + std::to_string(index) + " at "
		+ At(at) + ": data " + Range(fStart + entry.offset, entry.size);
	// Applies to empty entries too, because Parse forms a pointer from the offset whatever the
	// size is.
	if (entry.offset > fSize || entry.size > fSize - entry.offset) {
		error = fault + " runs past the end of the file at " + At(fSize);
		return B_BAD_DATA;
	}
	// An empty resource occupies no bytes, so it can overlap nothing and its offset may point into
	// the sections. It is still stored, as skipping it would shift the positions that infos refer
	// to.
	if (entry.size == 0) {
		fEntries.push_back(entry);
		return B_OK;
	}
	if (entry.offset < fAdminSize + kUnknownSectionSize) {
		error = fault + " lies inside the admin or unknown section";
		return B_BAD_DATA;
	}
	// Two half-open ranges overlap when each starts before the other ends; data that ends exactly
	// where the table starts passes. The sums are widened to 64 bits so that they cannot wrap.
	if (entry.offset < uint64(fInfoOffset) + fInfoSize
		&& fInfoOffset < uint64(entry.offset) + entry.size) {
		error = fault + " overlaps the info table at "
			+ Range(fStart + fInfoOffset, fInfoSize);
		return B_BAD_DATA;
	}
	fEntries.push_back(entry);
	return B_OK;
}


// Sorts positions rather than the entries themselves, whose order must not change. Comparing
// neighbours is enough: if an entry reaches into a later one, it also reaches into the next one,
// which starts no later.
status_t
ResourceParser::CheckOverlaps(std::string& error) const
{
	std::vector<size_t> byOffset;
	for (size_t i = 0; i < fEntries.size(); i++) {
		// Empty entries are left out, since one lying within another's range would look like an
		// overlap.
		if (fEntries[i].size > 0)
			byOffset.push_back(i);
	}
	std::sort(byOffset.begin(), byOffset.end(), [this](size_t a, size_t b) {
		return fEntries[a].offset < fEntries[b].offset;
	});
	for (size_t i = 1; i < byOffset.size(); i++) {
		const Entry& before = fEntries[byOffset[i - 1]];
		const Entry& entry = fEntries[byOffset[i]];
		if (uint64(before.offset) + before.size > entry.offset) {
			// Sorted order may differ from index order, so the message is put back in index order:
			// the later entry is said to overlap the earlier one.
			size_t first = std::min(byOffset[i - 1], byOffset[i]);
			size_t second = std::max(byOffset[i - 1], byOffset[i]);
			error = "index entry " + std::to_string(second) + " at "
				+ At(kIndexEntriesOffset + second * kIndexEntrySize)
				+ ": data " + Range(fStart + fEntries[second].offset,
					fEntries[second].size)
				+ " overlaps entry " + std::to_string(first) + "'s "
				+ Range(fStart + fEntries[first].offset,
					fEntries[first].size);
			return B_BAD_DATA;
		}
	}
	return B_OK;
}


// Reads eight bytes, which the caller must have checked. An info with id -1 and index -1 would
// look the same, but index -1 names no entry, so no usable info is lost.
bool
ResourceParser::IsSeparator(size_t offset) const
{
	return Word(offset) == kInfoSeparatorWord
		&& Word(offset + 4) == kInfoSeparatorWord;
}


// Walks the blocks with offset never passing end, so end - offset cannot wrap. A table with one
// info named "a" takes 4 + 10 + 2 bytes, a separator of 8 and an end record of 8, 32 in all.
status_t
ResourceParser::ParseInfoTable(std::string& error)
{
	// offset walks the table up to end; the header checked that both lie
	// inside the file.
	const size_t end = size_t(fInfoOffset) + fInfoSize;
	size_t offset = fInfoOffset;
	if (fInfoSize < kInfoSeparatorSize) {
		error = TableFault("truncated: " + std::to_string(fInfoSize)
			+ " bytes, too few for its closing separator");
		return B_BAD_DATA;
	}

	if (IsSeparator(offset)) {
		offset += kInfoSeparatorSize;
	} else {
		// Blocks, each closed by a separator, until what is left is no
		// more than the end record.
		do {
			if (end - offset < 4) {
				error = TableFault("truncated at " + At(offset)
					+ ": no room for a type");
				return B_BAD_DATA;
			}
			type_code type = Word(offset);
			size_t block = offset;
			offset += 4;
			size_t infos = 0;
			while (true) {
				// Needed before IsSeparator, which reads this many bytes. Each info moves offset
				// on by at least ten bytes, so the loop ends.
				if (end - offset < kInfoSeparatorSize) {
					error = TableFault("truncated at " + At(offset)
						+ ": block at " + At(block) + " has no closing "
						"separator");
					return B_BAD_DATA;
				}
				if (IsSeparator(offset))
					break;
				status_t status = ParseInfo(type, offset, error);
				if (status != B_OK)
					return status;
				infos++;
			}
			if (infos == 0) {
				error = TableFault("block at " + At(block) + " has no infos");
				return B_BAD_DATA;
			}
			// Eight bytes left can only be the end record, as the smallest block, with one
			// nameless info, takes 4 + 10 + 8 = 22.
			offset += kInfoSeparatorSize;
		} while (end - offset != 0 && end - offset != kInfoEndSize);
	}

	// A table may lack the end record, but a check sum present must hold.
	if (end - offset == 0)
		return B_OK;
	// Only a table that opens with a separator can get here with another remainder; the block loop
	// ends with 0 or 8 bytes left.
	if (end - offset != kInfoEndSize) {
		error = TableFault(std::to_string(end - offset) + " bytes at "
			+ At(offset) + " after the closing separator, where an end "
			"record of " + std::to_string(kInfoEndSize) + " belongs");
		return B_BAD_DATA;
	}
	uint32 stored = Word(offset);
	uint32 zero = Word(offset + 4);
	if (zero != 0) {
		error = TableFault("end record at " + At(offset) + " closes with "
			+ Hex(zero) + " instead of 0");
		return B_BAD_DATA;
	}
	// Covers the table from its start through the last separator. The sum takes bytes as
	// big-endian words whatever fOrder is, while the stored value is in the file's order. Bytes 01
	// 02 03 04 05 add up to 0x01020304 + 0x05 = 0x01020309.
	uint32 sum = InfoTableCheckSum(fData + fInfoOffset, offset - fInfoOffset);
	if (stored != sum) {
		error = TableFault("check sum " + Hex(stored) + " at " + At(offset)
			+ " does not match the table's " + Hex(sum));
		return B_BAD_DATA;
	}
	return B_OK;
}


// Expects offset to be no greater than the table's end. The info is checked in full and stepped
// over even when it is then ignored, so the next one is read from the right place.
status_t
ResourceParser::ParseInfo(type_code type, size_t& offset, std::string& error)
{
	const size_t end = size_t(fInfoOffset) + fInfoSize;
	if (end - offset < kInfoHeaderSize) {
		error = TableFault("info at " + At(offset) + " truncated: "
			+ std::to_string(end - offset) + " of "
			+ std::to_string(kInfoHeaderSize) + " bytes");
		return B_BAD_DATA;
	}
	int32 id = static_cast<int32>(Word(offset));
	int32 index = static_cast<int32>(Word(offset + 4));
	uint16 nameSize = Read16(fData + offset + 8, fOrder);
	offset += kInfoHeaderSize;
	if (end - offset < nameSize) {
		error = TableFault("name of " + std::to_string(nameSize)
			+ " bytes at " + At(offset) + " runs past the table's end at "
			+ At(end));
		return B_BAD_DATA;
	}
	const char* name = reinterpret_cast<const char*>(fData + offset);
	// The size counts the terminating zero, and 0 means no name at all. For "icon" it is 5, and
	// the first zero must be at position 4, the last byte; four characters are then stored.
	if (nameSize > 0) {
		const void* zero = memchr(name, '\0', nameSize);
		if (zero == nullptr) {
			error = TableFault("name without its terminating zero at "
				+ At(offset));
			return B_BAD_DATA;
		}
		if (zero != name + nameSize - 1) {
			error = TableFault("name at " + At(offset) + " has a zero "
				"byte inside at " + At(offset
					+ static_cast<size_t>(
						static_cast<const char*>(zero) - name)));
			return B_BAD_DATA;
		}
	}
	offset += nameSize;

	// Infos of indexes out of range, and second infos, are ignored.
	if (index < 0 || size_t(index) >= fEntries.size()
		|| fEntries[size_t(index)].hasInfo)
		return B_OK;
	Entry& entry = fEntries[size_t(index)];
	entry.hasInfo = true;
	entry.type = type;
	entry.id = id;
	entry.name.assign(name, nameSize > 0 ? nameSize - 1 : 0);
	return B_OK;
}


// Where the resources of a file begin and in which byte order they are;
// B_ENTRY_NOT_FOUND for an executable without any.
status_t
LocateResources(const uint8* bytes, size_t size, size_t& start,
	ByteOrder& order, std::string& error)
{
	if (IsElf(bytes, size)) {
		ElfExtent extent;
		status_t status = FindElfExtent(bytes, size, extent, error);
		if (status != B_OK)
			return status;
		// The start is rounded up, so it can lie beyond the file's last byte: data ending at
		// 0x1234 with alignment 32 puts it at 0x1240. Nothing at or after that point means no
		// resources.
		if (extent.resources >= size) {
			error = "no resources";
			return B_ENTRY_NOT_FOUND;
		}
		start = extent.resources;
		order = extent.order;
		return B_OK;
	}
	if (size >= kResourceFileHeaderSize
		&& memcmp(bytes, kResourceFileMagic, 2) == 0) {
		// A resource file's byte order is its magic's.
		start = kResourceFileHeaderSize;
		// A file too short for the magic, or with a wrong one, counts as little-endian here;
		// ParseHeaders then reports it as truncated or as bad magic.
		order = size >= start + 4
			&& Read32(bytes + start, kBigEndian) == kResourcesMagic
			? kBigEndian : kLittleEndian;
		return B_OK;
	}
	error = "file at 0x0: neither an ELF executable nor a resource file";
	return B_BAD_DATA;
}

}


status_t
ReadResources(const uint8* bytes, size_t size,
	std::vector<Resource>& resources, std::string& error, ByteOrder* order)
{
	size_t start;
	ByteOrder fileOrder;
	status_t status = LocateResources(bytes, size, start, fileOrder, error);
	if (status != B_OK)
		return status;
	ResourceParser parser(bytes, size, start, fileOrder);
	status = parser.Parse(resources, error);
	// The caller's order is written only on success.
	if (status == B_OK && order != nullptr)
		*order = fileOrder;
	return status;
}


// The descriptor stays open, and the buffer can go on return because each resource has its own
// copy of its data.
status_t
ReadResources(int fd, std::vector<Resource>& resources, std::string& error,
	ByteOrder* order)
{
	std::vector<uint8> bytes;
	status_t status = ReadWholeFile(fd, bytes, error);
	if (status != B_OK)
		return status;
	return ReadResources(bytes.data(), bytes.size(), resources, error, order);
}


status_t
ReadWholeFile(int fd, std::vector<uint8>& bytes, std::string& error)
{
	struct stat st;
	if (fstat(fd, &st) != 0) {
		// Kept at once, because building the message may itself change errno.
		int failure = errno;
		error = std::string("cannot examine the file: ") + strerror(failure);
		return B_IO_ERROR;
	}
	if (!S_ISREG(st.st_mode)) {
		error = "not a regular file";
		return B_BAD_DATA;
	}
	if (uint64(st.st_size) > kMaxResourceFileSize) {
		error = "file of " + std::to_string(st.st_size) + " bytes is larger "
			"than the " + std::to_string(kMaxResourceFileSize) + " read";
		return B_BAD_DATA;
	}
	// One more byte than the size: a file that grew meanwhile shows.
	bytes.resize(size_t(st.st_size) + 1);
	size_t done = 0;
	// One pread may return less than was asked for, so reading goes on until the buffer is full or
	// the file ends. It reads at explicit offsets and leaves the descriptor's own position alone.
	while (done < bytes.size()) {
		ssize_t count = pread(fd, bytes.data() + done, bytes.size() - done,
			off_t(done));
		int failure = errno;
		if (count < 0 && failure == EINTR)
			continue;
		if (count < 0) {
			error = std::string("cannot read the file: ") + strerror(failure);
			return B_IO_ERROR;
		}
		if (count == 0)
			break;
		done += size_t(count);
	}
	// For a size of 100 the buffer has 101 bytes: reading 101 means the file grew, fewer than 100
	// that it shrank.
	if (done != size_t(st.st_size)) {
		error = "the file changed while it was read";
		return B_IO_ERROR;
	}
	bytes.resize(done);
	return B_OK;
}


// The first match wins if several share type and id. The pointer refers into the vector, so it is
// valid only while the vector is unchanged.
const Resource*
FindResource(const std::vector<Resource>& resources, type_code type, int32 id)
{
	for (const Resource& resource : resources) {
		if (resource.type == type && resource.id == id)
			return &resource;
	}
	return nullptr;
}

}
