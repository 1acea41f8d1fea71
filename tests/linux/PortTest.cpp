// An application's own port against datagrams of any kind and from
// another user.
#include "Watcher.h"

#include <algorithm>
#include <poll.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>


namespace {

// Sends "junk" with a descriptor along, as SCM_RIGHTS.
void
SendDescriptor(int socket, const sockaddr_un& address, int passed)
{
	char data[] = "junk";
	iovec vector = {data, sizeof(data)};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
	msghdr header = {};
	header.msg_name = const_cast<sockaddr_un*>(&address);
	header.msg_namelen = sizeof(address);
	header.msg_iov = &vector;
	header.msg_iovlen = 1;
	header.msg_control = control;
	header.msg_controllen = sizeof(control);
	cmsghdr* item = CMSG_FIRSTHDR(&header);
	item->cmsg_level = SOL_SOCKET;
	item->cmsg_type = SCM_RIGHTS;
	item->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(item), &passed, sizeof(int));
	ASSERT_GT(sendmsg(socket, &header, 0), 0);
}

}


class PortTest : public RosterTest {
};


TEST_F(PortTest, PortTakesOnlyWellFormedMessagesFromItsOwnUser)
{
	Watcher watcher;
	std::string port = PortOf(getpid());
	ASSERT_FALSE(port.empty());
	struct stat st;
	ASSERT_EQ(stat(port.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	// Root can play another user, where that user can reach send-message.
	std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody",
		"--regid=nogroup", "--clear-groups", SEND_MESSAGE_PATH};
	std::vector<std::string> probe = asNobody;
	probe.push_back("--probe");
	bool otherUser = geteuid() == 0 && Run(probe) == 2;

	Play(watcher, [&] {
		int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		ASSERT_LT(port.size(), sizeof(address.sun_path));
		strcpy(address.sun_path, port.c_str());
		std::string garbage[] = {"", "junk", std::string(100000, 'x'),
			std::string("FMSG\0\0\0\0", 8)};
		for (const std::string& datagram : garbage)
			sendto(fd, datagram.data(), datagram.size(), 0,
				reinterpret_cast<sockaddr*>(&address), sizeof(address));
		// A descriptor passed along is closed by the port: the pipe's
		// reader sees its end once no writer is left.
		int ends[2];
		ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
		SendDescriptor(fd, address, ends[1]);
		close(ends[1]);
		pollfd end = {ends[0], POLLIN, 0};
		EXPECT_EQ(poll(&end, 1, 5000), 1) << "the passed descriptor is held";
		close(ends[0]);
		close(fd);

		if (otherUser) {
			asNobody.push_back(kWatcherSignature);
			asNobody.push_back("nbd1");
			// Refused by the port's mode...
			EXPECT_EQ(Run(asNobody), 1);
			// ...and by the sender check, with the mode opened up.
			chmod(port.c_str(), 0666);
			asNobody.back() = "nbd2";
			Run(asNobody);
			chmod(port.c_str(), 0600);
		}
		// Sent last, and the port takes its datagrams in order: once it is
		// in, whatever was let through before it is in too.
		EXPECT_EQ(Run({SEND_MESSAGE_PATH, kWatcherSignature, "good"}), 0);
		WaitFor([&] {
			std::vector<uint32> codes = watcher.Codes();
			return std::find(codes.begin(), codes.end(), 'good') != codes.end();
		});
	});

	EXPECT_EQ(watcher.Codes(), std::vector<uint32>{'good'});
	if (!otherUser)
		GTEST_SKIP() << "the other-user checks need root and a send-message "
			"that nobody can run";
}
