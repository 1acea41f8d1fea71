// The identity the executables carry is the one the core uses: Varnock's
// signature is the one it registers under, net_server's the one it follows.
#include <gtest/gtest.h>

#include "App.h"
#include "linux/resources/ResourceFormat.h"
#include "linux/resources/ResourceReader.h"
#include "linux/support/FileDescriptor.h"

#include <fcntl.h>

using namespace BPrivate;

namespace {

std::string
SignatureOf(const char* path)
{
	FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
	EXPECT_TRUE(file.IsValid()) << path;
	std::vector<Resource> resources;
	std::string error;
	EXPECT_EQ(ReadResources(file.Get(), resources, error), B_OK) << error;
	const Resource* signature = FindResource(resources, kMimeStringType, 1);
	if (signature == nullptr || signature->data.empty()
		|| signature->data.back() != 0) {
		ADD_FAILURE() << path << " carries no signature string";
		return std::string();
	}
	return std::string(signature->data.begin(), signature->data.end() - 1);
}

}


TEST(Identity, VarnockCarriesTheSignatureItRegistersUnder)
{
	EXPECT_EQ(SignatureOf(VARNOCK_PATH), kAppSignature);
}


TEST(Identity, NetServerCarriesTheSignatureVarnockFollows)
{
	EXPECT_EQ(SignatureOf(NET_SERVER_PATH), kNetserverSignature);
}
