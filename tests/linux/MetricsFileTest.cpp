// The metrics file in its folder: made whole with the mode node_exporter
// reads whatever the umask, nothing else left in the folder, a temporary
// file of a killed process of the same pid no obstacle, and removed only
// by the process that wrote it.
#include "BootVolumeTest.h"

#include <algorithm>
#include <dirent.h>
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
	EXPECT_EQ(Listing(), std::vector<std::string>{"varnock@web.prom"});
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
	// A second daemon of the same instance, which never wrote.
	MetricsFile second("");
	second.Remove();
	EXPECT_EQ(Read("var/metrics/varnock.prom"), "first's\n");
	first.Remove();
	EXPECT_TRUE(Listing().empty());
}
