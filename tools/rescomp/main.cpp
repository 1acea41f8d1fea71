// rescomp DEFINITION EXECUTABLE: attaches the resources that the definition
// states to the ELF executable, in place of any it carries.
// rescomp -o FILE DEFINITION: writes them to a plain resource file.
// rescomp --help: says how to call it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Attach.h"
#include "Definition.h"
#include "ReplaceFile.h"
#include "ResourceWriter.h"
#include "linux/resources/ElfExtent.h"
#include "linux/resources/ResourceFormat.h"
#include "linux/resources/ResourceReader.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;

namespace {

void
PrintUsage(FILE* stream)
{
	fprintf(stream, "usage: rescomp DEFINITION.rdef EXECUTABLE\n"
		"       rescomp -o RESOURCE_FILE DEFINITION.rdef\n"
		"  attaches the resources the definition states to the executable,\n"
		"  replacing any it carries, or writes them to a resource file\n");
}


int
Fail(const std::string& message)
{
	fprintf(stderr, "rescomp: %s\n", message.c_str());
	return 1;
}


bool
ReadFile(const char* path, std::vector<uint8>& bytes, std::string& error)
{
	FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
	if (!file.IsValid()) {
		int failure = errno;
		error = std::string(path) + ": " + strerror(failure);
		return false;
	}
	if (ReadWholeFile(file.Get(), bytes, error) != B_OK) {
		error = std::string(path) + ": " + error;
		return false;
	}
	return true;
}


// Writes the resources in the byte order of the file they go into.
bool
Compile(const std::vector<ResourceDefinition>& definitions, ByteOrder order,
	std::vector<uint8>& bytes, std::string& error)
{
	return WriteResources(EncodeResources(definitions, order), order, bytes,
		error) == B_OK;
}

}


int
main(int argc, char** argv)
{
	if (argc > 1 && strcmp(argv[1], "--help") == 0) {
		PrintUsage(stdout);
		return fflush(stdout) == 0 ? 0 : 1;
	}
	bool resourceFile = argc == 4 && strcmp(argv[1], "-o") == 0;
	if (argc != 3 && !resourceFile) {
		PrintUsage(stderr);
		return 2;
	}
	const char* definitionPath = resourceFile ? argv[3] : argv[1];
	const char* outputPath = argv[2];

	std::string error;
	std::vector<uint8> text;
	if (!ReadFile(definitionPath, text, error))
		return Fail(error);
	std::vector<ResourceDefinition> definitions;
	if (ParseDefinition(std::string(text.begin(), text.end()), definitionPath,
			definitions, error) != B_OK)
		return Fail(error);

	std::vector<uint8> result;
	if (resourceFile) {
		// A resource file is in the host's byte order; readers tell it by
		// the magic.
		ByteOrder order = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
			? kBigEndian : kLittleEndian;
		std::vector<uint8> resources;
		if (!Compile(definitions, order, resources, error))
			return Fail(error);
		result.assign(kResourceFileMagic,
			kResourceFileMagic + kResourceFileHeaderSize);
		result.insert(result.end(), resources.begin(), resources.end());
	} else {
		std::vector<uint8> executable;
		if (!ReadFile(outputPath, executable, error))
			return Fail(error);
		ElfExtent extent;
		if (!IsElf(executable.data(), executable.size()))
			return Fail(std::string(outputPath) + ": not an ELF executable");
		if (FindElfExtent(executable.data(), executable.size(), extent, error)
				!= B_OK)
			return Fail(std::string(outputPath) + ": " + error);
		std::vector<uint8> resources;
		if (!Compile(definitions, extent.order, resources, error)
			|| AttachResources(executable, extent, resources, result, error)
				!= B_OK)
			return Fail(std::string(outputPath) + ": " + error);
	}
	if (ReplaceFile(outputPath, result, error) != B_OK)
		return Fail(error);
	return 0;
}
