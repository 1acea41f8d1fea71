// Words of a file in the file's own byte order, whatever the host's.
#pragma once

#include <SupportDefs.h>

namespace BPrivate {

enum ByteOrder {
	kLittleEndian,
	kBigEndian
};


// Takes the most significant byte first and shifts the value up by eight bits for each further
// one: the bytes 12 34 (hex) give 0x1234 as big endian and 0x3412 as little endian. The bytes need
// no alignment; beyond eight, the leading ones are shifted out.
inline uint64
ReadUnsigned(const uint8* bytes, size_t size, ByteOrder order)
{
	uint64 value = 0;
	for (size_t i = 0; i < size; i++)
		value = value << 8 | bytes[order == kBigEndian ? i : size - 1 - i];
	return value;
}


inline uint16
Read16(const uint8* bytes, ByteOrder order)
{
	return static_cast<uint16>(ReadUnsigned(bytes, 2, order));
}


inline uint32
Read32(const uint8* bytes, ByteOrder order)
{
	return static_cast<uint32>(ReadUnsigned(bytes, 4, order));
}


inline uint64
Read64(const uint8* bytes, ByteOrder order)
{
	return ReadUnsigned(bytes, 8, order);
}


inline void
WriteUnsigned(uint8* bytes, size_t size, uint64 value, ByteOrder order)
{
	// Byte i of the value, counted from the least significant, goes to the mirrored place in big
	// endian; bits above `size` bytes are dropped.
	for (size_t i = 0; i < size; i++) {
		bytes[order == kBigEndian ? size - 1 - i : i]
			= static_cast<uint8>(value >> (8 * i));
	}
}


inline void
Write16(uint8* bytes, uint16 value, ByteOrder order)
{
	WriteUnsigned(bytes, 2, value, order);
}


inline void
Write32(uint8* bytes, uint32 value, ByteOrder order)
{
	WriteUnsigned(bytes, 4, value, order);
}

}
