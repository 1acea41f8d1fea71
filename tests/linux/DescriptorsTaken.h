// The descriptors a test takes from its own process, to see what the
// platform does when it has none left to open.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// The descriptors this process may still open, taken until destroyed: the
// soft limit is lowered to a few past those it holds, then filled, and two
// are given back. The sanitizers' check of memory takes a pipe; the walk to
// a file of a trusted path holds three at once (the folder, its parent, the
// next step), so it cannot be made.
class DescriptorsTaken {
public:
	DescriptorsTaken()
	{
		EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &fLimit), 0);
		rlimit lowered = fLimit;
		lowered.rlim_cur = 0;
		for (const auto& entry : std::filesystem::directory_iterator(
				"/proc/self/fd"))
			lowered.rlim_cur = std::max<rlim_t>(lowered.rlim_cur,
				static_cast<rlim_t>(atoi(entry.path().filename().c_str()))
					+ 16);
		EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
		for (int fd; (fd = dup(STDIN_FILENO)) >= 0;)
			fTaken.push_back(fd);
		EXPECT_EQ(errno, EMFILE);
		for (int left = 0; left < 2 && !fTaken.empty(); left++) {
			close(fTaken.back());
			fTaken.pop_back();
		}
	}

	~DescriptorsTaken()
	{
		for (int fd : fTaken)
			close(fd);
		EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &fLimit), 0);
	}

private:
	rlimit fLimit;
	std::vector<int> fTaken;
};
