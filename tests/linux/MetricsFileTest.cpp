// The metrics file in its folder: made whole with the mode node_exporter
// reads whatever the umask, each version whole whether longer or shorter
// than the one before, the version taken out of place kept to be written
// over instead of freed, a temporary file of a killed process of the same
// pid no obstacle, and removed, with the kept version, only by the process
// that wrote it.
#include "BootVolumeTest.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/telemetry/MetricsFile.h"

using namespace BPrivate;

namespace {

class MetricsFileTest : public BootVolumeTest {
protected:
	std::vector<std::string> Listing() const
	{
		std::vector<std::string> names;
		DIR* folder = opendir(Path("var/metrics").c_str());
		if (folder == nullptr)
			return names;
		while (dirent* entry = readdir(folder)) {
			std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(folder);
		std::sort(names.begin(), names.end());
		return names;
	}
};

}


TEST_F(MetricsFileTest, WritesTheWholeFileReadableByAll)
{
	mode_t umask_before = umask(077);
	MetricsFile file("web");
	file.Write("first\n");
	file.Write("second\n");
	umask(umask_before);

	struct stat st;
	ASSERT_EQ(stat(Path("var/metrics").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0755u);
	ASSERT_EQ(stat(Path("var/metrics/varnock@web.prom").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	EXPECT_EQ(Read("var/metrics/varnock@web.prom"), "second\n");
	std::string kept = ".varnock@web.prom." + std::to_string(getpid()) + ".tmp";
	EXPECT_EQ(Listing(), (std::vector<std::string>{kept, "varnock@web.prom"}));
	ASSERT_EQ(stat(Path("var/metrics/" + kept).c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
}


TEST_F(MetricsFileTest, EachVersionIsWholeWhateverTheLengthBefore)
{
	const char* const kVersions[] = {"a first version, rather long\n",
		"second\n", "a third, longer than the second\n", "4\n", "fifth\n"};
	MetricsFile file("");
	for (const char* version : kVersions) {
		file.Write(version);
		EXPECT_EQ(Read("var/metrics/varnock.prom"), version);
	}
}


TEST_F(MetricsFileTest, VersionTakenOutOfPlaceIsKeptNotFreed)
{
	MetricsFile file("");
	file.Write("first\n");
	int first = open(Path("var/metrics/varnock.prom").c_str(),
		O_RDONLY | O_CLOEXEC);
	ASSERT_GE(first, 0);
	file.Write("second\n");
	file.Write("third\n");
	// Still linked, and written over with the third version.
	struct stat st;
	ASSERT_EQ(fstat(first, &st), 0);
	EXPECT_EQ(st.st_nlink, 1u);
	char text[16] = {};
	EXPECT_EQ(pread(first, text, sizeof(text) - 1, 0), 6);
	EXPECT_STREQ(text, "third\n");
	close(first);
	EXPECT_EQ(Read("var/metrics/varnock.prom"), "third\n");
}


TEST_F(MetricsFileTest, TemporaryFileLeftByTheSamePidIsNoObstacle)
{
	Run({"mkdir", "-m", "755", Path("var/metrics")});
	std::string leftover = "var/metrics/.varnock.prom."
		+ std::to_string(getpid()) + ".tmp";
	Write(leftover, "half of a fi");
	MetricsFile file("");
	file.Write("whole\n");
	EXPECT_EQ(Read("var/metrics/varnock.prom"), "whole\n");
	EXPECT_EQ(Listing(), std::vector<std::string>{"varnock.prom"});
}


TEST_F(MetricsFileTest, OnlyTheWriterRemovesTheFile)
{
	MetricsFile first("");
	first.Write("first's\n");
	first.Write("first's again\n");
	// A second daemon of the same instance, which never wrote.
	MetricsFile second("");
	second.Remove();
	EXPECT_EQ(Read("var/metrics/varnock.prom"), "first's again\n");
	first.Remove();
	EXPECT_TRUE(Listing().empty());
}
