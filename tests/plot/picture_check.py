# Whether a file is a whole PNG or SVG picture: a PNG's chunks in order with
# their checksums and image data that inflates to the size its header
# gives, an SVG's XML with an svg root of a size.
import struct
import sys
import xml.etree.ElementTree
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples per pixel of each PNG colour type.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png_fault(data):
	if not data.startswith(PNG_SIGNATURE):
		return "no PNG signature"
	offset = len(PNG_SIGNATURE)
	chunks = []
	while offset < len(data):
		if offset + 12 > len(data):
			return f"chunk at {offset} cut short"
		length, kind = struct.unpack(">I4s", data[offset:offset + 8])
		body = data[offset + 8:offset + 8 + length]
		crc = data[offset + 8 + length:offset + 12 + length]
		if len(body) != length or len(crc) != 4:
			return f"chunk {kind!r} at {offset} cut short"
		if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
			return f"chunk {kind!r} at {offset}: bad checksum"
		chunks.append((kind, body))
		offset += 12 + length
	if not chunks or chunks[0][0] != b"IHDR" or len(chunks[0][1]) != 13:
		return "no header first"
	if chunks[-1][0] != b"IEND":
		return "no end last"
	width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
	if width == 0 or height == 0 or colour not in CHANNELS:
		return f"header: {width}x{height}, colour type {colour}"
	try:
		pixels = zlib.decompress(b"".join(body for kind, body in chunks
			if kind == b"IDAT"))
	except zlib.error as error:
		return f"image data: {error}"
	row = 1 + (width * CHANNELS[colour] * depth + 7) // 8
	if len(pixels) != height * row:
		return f"image data: {len(pixels)} bytes for {width}x{height}"
	return None


def svg_fault(data):
	try:
		root = xml.etree.ElementTree.fromstring(data)
	except xml.etree.ElementTree.ParseError as error:
		return f"not XML: {error}"
	if root.tag != "{http://www.w3.org/2000/svg}svg":
		return f"root is {root.tag}, not svg"
	if not root.get("width") or not root.get("height"):
		return "no size"
	return None


def picture_fault(path):
	"""None for a whole picture of the kind its name says, else what is
	wrong with it."""
	try:
		with open(path, "rb") as picture:
			data = picture.read()
	except OSError as error:
		return error.strerror
	if path.endswith(".png"):
		return png_fault(data)
	if path.endswith(".svg"):
		return svg_fault(data)
	return "neither .png nor .svg"


if __name__ == "__main__":
	faults = [(path, picture_fault(path)) for path in sys.argv[1:]]
	for path, fault in faults:
		if fault:
			print(f"{path}: {fault}", file=sys.stderr)
	sys.exit(1 if any(fault for _, fault in faults) else 0)
