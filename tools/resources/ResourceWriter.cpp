/*
 * Lays out a block of resources in memory: header, index section, unknown section, the data end to
 * end, then the info table. WriteResources checks the names, works out the section sizes and
 * builds the table, so the total is known before the buffer is allocated; fields are then written
 * at computed offsets. A resource's position in the vector ties the parts together, being both its
 * place in the index and the number the info table gives for it.
 */
#include "ResourceWriter.h"

#include <algorithm>
#include <string.h>

#include "linux/resources/ResourceFormat.h"

namespace BPrivate {

namespace {

void
Append32(std::vector<uint8>& bytes, uint32 value, ByteOrder order)
{
	// The pointer is taken after the resize, which may move the bytes.
	bytes.resize(bytes.size() + 4);
	Write32(bytes.data() + bytes.size() - 4, value, order);
}


// Blocks by type in the order each type first appears, infos in index
// order, a separator after each block (or alone), then the end record.
std::vector<uint8>
InfoTable(const std::vector<Resource>& resources, ByteOrder order)
{
	std::vector<type_code> types;
	for (const Resource& resource : resources) {
		if (std::find(types.begin(), types.end(), resource.type) == types.end())
			types.push_back(resource.type);
	}

	std::vector<uint8> table;
	for (type_code type : types) {
		Append32(table, type, order);
		for (size_t i = 0; i < resources.size(); i++) {
			const Resource& resource = resources[i];
			if (resource.type != type)
				continue;
			Append32(table, static_cast<uint32>(resource.id), order);
			// The position in the whole list, not in the block. For types A, B, A the block of A
			// holds 0 and 2 and that of B holds 1.
			Append32(table, static_cast<uint32>(i), order);
			// Counts the terminating zero, so a three-letter name has size 4, while an empty name
			// has size 0 and no bytes. The narrowing relies on the length check WriteResources
			// makes first.
			uint16 nameSize = resource.name.empty()
				? 0 : static_cast<uint16>(resource.name.size() + 1);
			table.resize(table.size() + 2);
			Write16(table.data() + table.size() - 2, nameSize, order);
			table.insert(table.end(), resource.name.begin(),
				resource.name.end());
			if (nameSize > 0)
				table.push_back(0);
		}
		Append32(table, kInfoSeparatorWord, order);
		Append32(table, kInfoSeparatorWord, order);
	}
	if (types.empty()) {
		Append32(table, kInfoSeparatorWord, order);
		Append32(table, kInfoSeparatorWord, order);
	}
	// Covers the table up to here, separators included, so it has to come after them.
	Append32(table, InfoTableCheckSum(table.data(), table.size()), order);
	Append32(table, 0, order);
	return table;
}

}


status_t
WriteResources(const std::vector<Resource>& resources, ByteOrder order,
	std::vector<uint8>& bytes, std::string& error)
{
	// 64 bits wide, so that the sum is still right when it is compared with the 32-bit limit.
	uint64 dataSize = 0;
	for (const Resource& resource : resources) {
		if (resource.name.size() >= kMaxNameSize) {
			error = "the name of resource " + std::to_string(resource.id)
				+ " is longer than " + std::to_string(kMaxNameSize - 1)
				+ " bytes";
			return B_BAD_VALUE;
		}
		if (resource.name.find('\0') != std::string::npos) {
			error = "the name of resource " + std::to_string(resource.id)
				+ " has a zero byte inside";
			return B_BAD_VALUE;
		}
		dataSize += resource.data.size();
	}

	// The smallest admin section whose index section holds every entry.
	size_t indexSize = kIndexSectionUnit;
	// Grows by whole units, and stays at one unit when there are no resources.
	while (kIndexSectionHeaderSize + resources.size() * kIndexEntrySize
			> indexSize)
		indexSize += kIndexSectionUnit;
	const size_t adminSize = kIndexSectionOffset + indexSize;
	const size_t dataOffset = adminSize + kUnknownSectionSize;

	std::vector<uint8> table = InfoTable(resources, order);
	const uint64 tableOffset = dataOffset + dataSize;
	// Checked before the buffer is allocated; a failure leaves the caller's bytes as they were.
	if (tableOffset + table.size() > UINT32_MAX) {
		error = "the resources outgrow 32-bit offsets";
		return B_BAD_VALUE;
	}
	// Every count, offset and size below lies within the whole, so each
	// fits the 32 bits of its field.
	const uint32 count = static_cast<uint32>(resources.size());

	// The fill pattern first, the fields over it.
	bytes.assign(tableOffset + table.size(), 0);
	// Runs up to the data. The unused end of the index section and the unknown section keep this
	// pattern.
	for (size_t offset = 0; offset < dataOffset; offset += 4)
		Write32(bytes.data() + offset, FillWord(offset), order);
	uint8* header = bytes.data();
	// Header words not set below are thus zero and not fill.
	memset(header, 0, kResourcesHeaderSize);
	Write32(header + kMagicWord * 4, kResourcesMagic, order);
	Write32(header + kResourceCountWord * 4, count, order);
	Write32(header + kIndexSectionOffsetWord * 4, kIndexSectionOffset, order);
	Write32(header + kAdminSectionSizeWord * 4, static_cast<uint32>(adminSize),
		order);

	uint8* index = bytes.data() + kIndexSectionOffset;
	Write32(index + kIndexOffsetWord * 4, kIndexSectionOffset, order);
	Write32(index + kIndexSizeWord * 4, static_cast<uint32>(indexSize), order);
	Write32(index + kUnknownSectionOffsetWord * 4,
		static_cast<uint32>(adminSize), order);
	Write32(index + kUnknownSectionSizeWord * 4, kUnknownSectionSize, order);
	Write32(index + kInfoTableOffsetWord * 4, static_cast<uint32>(tableOffset),
		order);
	Write32(index + kInfoTableSizeWord * 4, static_cast<uint32>(table.size()),
		order);

	// Data is packed without padding: after 34 bytes the next resource starts at dataOffset + 34.
	// After the last one the offset equals tableOffset.
	size_t offset = dataOffset;
	for (size_t i = 0; i < resources.size(); i++) {
		const std::vector<uint8>& data = resources[i].data;
		uint8* entry = bytes.data() + kIndexEntriesOffset
			+ i * kIndexEntrySize;
		Write32(entry, static_cast<uint32>(offset), order);
		Write32(entry + 4, static_cast<uint32>(data.size()), order);
		Write32(entry + 8, 0, order);
		std::copy(data.begin(), data.end(),
			bytes.begin() + static_cast<std::ptrdiff_t>(offset));
		offset += data.size();
	}
	std::copy(table.begin(), table.end(),
		bytes.begin() + static_cast<std::ptrdiff_t>(tableOffset));
	return B_OK;
}

}
