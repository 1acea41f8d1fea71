#!/usr/bin/python3
# varnock-plot on a recorded run: what it draws from a capture alone and
# with each kind of system log, what it says of lines it does not
# understand, its command line, and live input ended by a signal or losing
# its standard output.
# usage: inputs.py BUILD_DIR
import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from picture_check import picture_fault

TOOL = None

# Two rotations: team 4100 sampled twice, the second time above a 12 MB
# limit, then 4107 the same, then 4113 once. 1700000000 is 22:13:20 UTC.
CAPTURE = b"""\
1700000005.010 Team: 4100
1700000005.011 Image count: 6
1700000005.011 Area count: 45
1700000005.012 RAM area size: 9437184
1700000010.010 Team: 4100
1700000010.011 Image count: 6
1700000010.011 Area count: 46
1700000010.012 RAM area size: 14680064
1700000010.250 net_server rotated
1700000015.010 Team: 4107
1700000015.011 Image count: 6
1700000015.011 Area count: 45
1700000015.012 RAM area size: 9437184
1700000020.010 Team: 4107
1700000020.011 Image count: 6
1700000020.011 Area count: 46
1700000020.012 RAM area size: 14680064
1700000020.240 net_server rotated
1700000025.010 Team: 4113
1700000025.011 Image count: 6
1700000025.011 Area count: 45
1700000025.012 RAM area size: 9437184
"""
# The rotations, an entry that is no restart, and a restart of an earlier
# run, before the capture began.
LOG = b"""\
2023-11-14 22:00:00 NOTICE Varnock[4000]: Varnock: net_server rotated
2023-11-14 22:13:30 NOTICE Varnock[4099]: Varnock: net_server rotated
2023-11-14 22:13:32 WARNING Varnock[4099]: Varnock: second instance of net_server launched and disregarded.
2023-11-14 22:13:40 NOTICE Varnock[4099]: Varnock: net_server rotated
"""
# The same restarts in a host's syslog file, with RFC 3339 times (the
# second with an offset) and with traditional ones, each with another
# program's entry and one of another program that says the same.
HOST_LOG = b"""\
2023-11-14T22:00:00.000000+00:00 host Varnock: Varnock: net_server rotated
2023-11-14T22:13:29.500000+00:00 host systemd[1]: Started session 3.
2023-11-14T22:13:30.249000+00:00 host Varnock: Varnock: net_server rotated
2023-11-14T22:13:35.000000+00:00 host someone: Varnock: net_server rotated
2023-11-14T23:13:40.239+01:00 host Varnock[4099]: Varnock: net_server rotated
"""
TRADITIONAL_LOG = b"""\
Nov 14 22:00:00 host Varnock: Varnock: net_server rotated
Nov 14 22:13:29 host kernel: [   12.345678] eth0: link up
Nov 14 22:13:30 host Varnock: Varnock: net_server rotated
Nov 14 22:13:35 host someone: Varnock: net_server rotated
Nov 14 22:13:40 host Varnock[4099]: Varnock: net_server rotated
"""


def journal_entry(seconds, sender="Varnock"):
	"""A line of journalctl --output=json: an entry logged at this time."""
	return json.dumps({"__REALTIME_TIMESTAMP": str(round(seconds * 1e6)),
		"_PID": "4099", "SYSLOG_IDENTIFIER": sender,
		"MESSAGE": "Varnock: net_server rotated"}).encode() + b"\n"


# The same again as the journal has them, to the microsecond.
JOURNAL_ENTRIES = (journal_entry(1699999200) + journal_entry(1700000010.249)
	+ journal_entry(1700000015, "someone") + journal_entry(1700000020.239))
# Restarts where the rotation lines arrived, within their logged seconds.
DATA = """\
# varnock-plot: seconds since the start, RAM in bytes
start 1700000005.010
limit 12582912
series 4100
0.002 9437184
5.002 14680064
series 4107
10.002 9437184
15.002 14680064
series 4113
20.002 9437184
restart 5.240
restart 15.230
"""
REPORT = b"""\
1700000005.010 Team: 4100
1700000005.011 Image count: 6
1700000005.011 Area count: 45
1700000005.012 RAM area size: 9437184
"""


def lines(text):
	return text.splitlines(keepends=True)


def with_line(text, number, line):
	"""The text with a line put in as line NUMBER."""
	return b"".join(lines(text)[:number - 1] + [line] + lines(text)[number - 1:])


def without_line(text, number):
	return b"".join(lines(text)[:number - 1] + lines(text)[number:])


# In place of a capture's content: a folder where the capture should be.
FOLDER = None
# In place of a log: no --log at all.
NO_LOG = "no log"


class Journal:
	"""The journal as a stand-in journalctl on PATH shows it, ending with
	the status; with no entries, there is no journalctl on PATH."""

	def __init__(self, entries, status=0):
		self.entries = entries
		self.status = status


class Folder(unittest.TestCase):
	"""A temporary folder with the capture and the log in it."""

	def setUp(self):
		self.new_folder()

	def new_folder(self):
		self.folder = tempfile.TemporaryDirectory(prefix="varnock-plot.")
		self.addCleanup(self.folder.cleanup)
		self.capture = self.path("capture")
		self.log = self.path("syslog")
		self.picture = self.path("mem.svg")
		self.data = self.path("mem.data")
		self.journalctl_arguments = self.path("journalctl.arguments")
		# The log's times are read as local time: UTC, as the fixture's.
		# The daemon's entries without an instance, unless a test names one.
		self.environment = dict(os.environ, TZ="UTC")
		self.environment.pop("VARNOCK_INSTANCE", None)

	def path(self, name):
		return os.path.join(self.folder.name, name)

	def write(self, path, content):
		with open(path, "wb") as file:
			file.write(content)

	def run_tool(self, arguments, **options):
		return subprocess.run([TOOL] + arguments, capture_output=True,
			env=self.environment, **options)

	def log_option(self, log):
		"""The arguments that give the tool this log: a file with this
		content, a file not made yet (None), the journal or no log."""
		if log is NO_LOG:
			return []
		if isinstance(log, Journal):
			self.install_journalctl(log)
			return ["--log", "journal"]
		if log is not None:
			self.write(self.log, log)
		return ["--log", self.log]

	def install_journalctl(self, journal):
		# Its folder alone: the host's journalctl is not found.
		folder = self.path("bin")
		os.mkdir(folder)
		self.environment["PATH"] = folder
		if journal.entries is None:
			return
		self.write(self.path("journal"), journal.entries)
		script = os.path.join(folder, "journalctl")
		self.write(script, b"#!/bin/sh\n"
			b"printf '%%s\\n' \"$@\" >'%s'\n"
			b"/bin/cat '%s'\n"
			b"exit %d\n" % (self.journalctl_arguments.encode(),
				self.path("journal").encode(), journal.status))
		os.chmod(script, 0o755)

	def plot(self, capture=CAPTURE, log=LOG, picture=None, options=()):
		if capture is FOLDER:
			os.mkdir(self.capture)
		else:
			self.write(self.capture, capture)
		return self.run_tool(["--limit", "12"] + self.log_option(log)
			+ list(options) + ["--out", picture or self.picture, "--data",
			self.data, self.capture], stdin=subprocess.DEVNULL)

	def said(self, result):
		"""What the tool said, and that it said it without a traceback."""
		errors = result.stderr.decode()
		self.assertNotIn("Traceback", errors)
		return errors

	def restart_times(self):
		with open(self.data) as data:
			return [line.split()[1] for line in data
				if line.startswith("restart ")]

	def restarts(self):
		return len(self.restart_times())


class RecordedRun(Folder):
	def test_draws_the_series_restarts_and_limit_in_each_format(self):
		for name in ("mem.png", "mem.svg"):
			with self.subTest(name):
				result = self.plot(picture=self.path(name))
				self.assertEqual(result.returncode, 0, self.said(result))
				self.assertNotIn("varnock-plot:", self.said(result))
				self.assertIsNone(picture_fault(self.path(name)))
				with open(self.data) as data:
					self.assertEqual(data.read(), DATA)


class LogSources(Folder):
	"""Each log, of whatever kind, holds the restarts of the capture, among
	entries of an earlier run and of other programs: each is drawn once."""
	SOURCES = [
		("no log", NO_LOG),
		("the emulated log", LOG),
		("the emulated log of an instance",
			LOG.replace(b"Varnock[", b"Varnock@web["), "web"),
		("a host log with RFC 3339 times", HOST_LOG),
		("a host log with traditional times", TRADITIONAL_LOG),
		("a host log of an instance",
			HOST_LOG.replace(b"host Varnock", b"host Varnock@web"), "web"),
		("the journal", Journal(JOURNAL_ENTRIES)),
		("the journal of an instance", Journal(JOURNAL_ENTRIES.replace(
			b'"Varnock"', b'"Varnock@web"')), "web"),
	]

	def test_each_agrees_with_the_capture(self):
		for name, log, *instance in self.SOURCES:
			with self.subTest(name):
				self.new_folder()
				result = self.plot(log=log, options=["--instance",
					instance[0]] if instance else [])
				self.assertEqual(result.returncode, 0, self.said(result))
				self.assertNotIn("varnock-plot:", self.said(result))
				self.assertIsNone(picture_fault(self.picture))
				with open(self.data) as data:
					self.assertEqual(data.read(), DATA)

	def test_the_journal_is_asked_for_the_restarts_around_the_span(self):
		result = self.plot(log=Journal(JOURNAL_ENTRIES))
		self.assertEqual(result.returncode, 0, self.said(result))
		with open(self.journalctl_arguments) as arguments:
			self.assertEqual(arguments.read().splitlines(), ["--quiet",
				"--no-pager", "--output=json", "--since=@1700000003",
				"--until=@1700000027", "MESSAGE=Varnock: net_server rotated"])


class Merging(Folder):
	"""The rotation lines are the restarts; the log adds those it records
	where no rotation line came, and a rotation line stands for one logged
	restart at most."""
	TWICE = with_line(CAPTURE, 10, b"1700000010.900 net_server rotated\n")
	LOGGED_TWICE = with_line(LOG, 3, lines(LOG)[1])
	UNSEEN = LOG + b"2023-11-14 22:13:45 NOTICE Varnock[4099]: Varnock: " \
		b"net_server rotated\n"
	# name, capture, log, restarts drawn, whether a disagreement is said
	CASES = [
		("two restarts within a second", TWICE, LOGGED_TWICE,
			["5.240", "5.890", "15.230"], False),
		("a restart the log alone records", CAPTURE, UNSEEN,
			["5.240", "15.230", "19.990"], True),
		("a capture without rotation lines", without_line(without_line(
			CAPTURE, 18), 9), LOG, ["4.990", "14.990"], True),
		("rotation lines the log does not record", TWICE, LOG,
			["5.240", "5.890", "15.230"], True),
	]

	def test_each_restart_is_drawn_once(self):
		for name, capture, log, restarts, disagreement in self.CASES:
			with self.subTest(name):
				self.new_folder()
				result = self.plot(capture, log)
				self.assertEqual(result.returncode, 0, self.said(result))
				self.assertEqual(self.restart_times(), restarts)
				self.assertEqual("do not agree on the restarts" in
					self.said(result), disagreement)


class Instances(Folder):
	"""A log that several instances share: only the entries of the instance
	asked for count, by --instance or else VARNOCK_INSTANCE, and the
	daemon's own without either."""
	# The capture's restarts as web logged them, and one more each of the
	# daemon without an instance and of db, within the span.
	SHARED = (LOG.replace(b"Varnock[", b"Varnock@web[")
		+ b"2023-11-14 22:13:35 NOTICE Varnock[4200]: Varnock: net_server "
		b"rotated\n"
		+ b"2023-11-14 22:13:36 NOTICE Varnock@db[4300]: Varnock: net_server "
		b"rotated\n")
	# name, options, VARNOCK_INSTANCE, restarts drawn, whether they agree
	CASES = [
		("--instance", ["--instance", "web"], None, ["5.240", "15.230"], True),
		("the environment", [], "web", ["5.240", "15.230"], True),
		("--instance over the environment", ["--instance", "web"], "db",
			["5.240", "15.230"], True),
		("none", [], None, ["5.240", "9.990", "15.230"], False),
		("none, the environment empty", [], "", ["5.240", "9.990", "15.230"],
			False),
		("another instance", ["--instance", "db"], None,
			["5.240", "10.990", "15.230"], False),
		("an instance that logged nothing", ["--instance", "mail"], None,
			["5.240", "15.230"], False),
	]

	def test_each_draws_its_own_entries_only(self):
		for name, options, environment, restarts, agree in self.CASES:
			with self.subTest(name):
				self.new_folder()
				if environment is not None:
					self.environment["VARNOCK_INSTANCE"] = environment
				result = self.plot(log=self.SHARED, options=options)
				self.assertEqual(result.returncode, 0, self.said(result))
				self.assertEqual(self.restart_times(), restarts)
				self.assertEqual("do not agree on the restarts" not in
					self.said(result), agree)


class BadInput(Folder):
	# name, capture, log, exit status, what it says, restarts drawn (None:
	# nothing drawn)
	CASES = [
		("a stray line between reports", with_line(CAPTURE, 5, b"1700000006.0 hello\n"),
			LOG, 1, "{capture}:5: not a line of the report: 'hello'", 2),
		("a stray line within a report", with_line(CAPTURE, 3, b"1700000005.011 hello\n"),
			LOG, 1, "{capture}:3: 'hello' where \"Area count: N\" was expected; "
			"the report before it is left out", 2),
		("a report without a line", without_line(CAPTURE, 3), LOG, 1,
			"{capture}:3: 'RAM area size: 9437184' where \"Area count: N\" was "
			"expected", 2),
		("a line without its arrival time", with_line(CAPTURE, 1, b"Team: 4100\n"),
			LOG, 1, "{capture}:1: not an arrival time and a line: 'Team: 4100'", 2),
		("an arrival time past the clock's end",
			with_line(CAPTURE, 1, b"99999999999999 Team: 4100\n"), LOG, 1,
			"{capture}:1: not an arrival time and a line", 2),
		("bytes that are no text", with_line(CAPTURE, 5, b"1700000006.0 \xff\xfe\x00\n"),
			LOG, 1, "{capture}:5: not a line of the report: '\ufffd\ufffd\\x00'", 2),
		("a capture cut within a report", CAPTURE + b"1700000030.010 Team: 4113\n",
			LOG, 1, "{capture}:23: the input ends within a report; it is left out", 2),
		("a line that is no log entry", CAPTURE, with_line(LOG, 2, b"garbage\n"),
			1, "{log}:2: not an entry of the system log: 'garbage'", 2),
		("a log time that is no time", CAPTURE,
			with_line(LOG, 2, b"2023-13-45 25:61:61 NOTICE Varnock[1]: Varnock: "
				b"net_server rotated\n"),
			1, "{log}:2: not a time: '2023-13-45 25:61:61'", 2),
		("the log of another run", CAPTURE, lines(LOG)[0], 0,
			"{capture} and {log} do not agree on the restarts (2 and 0 in the "
			"same span): is it the daemon's system log? Each restart of either "
			"is drawn once", 2),
		("a log not made yet", CAPTURE, None, 0,
			"do not agree on the restarts (2 and 0", 2),
		("a host log time that is no time", CAPTURE,
			b"2023-11-14T25:61:00+00:00 host Varnock: Varnock: net_server "
			b"rotated\n", 1, "{log}:1: not a time: '2023-11-14T25:61:00+00:00'",
			2),
		("a journal line that is no entry", CAPTURE,
			Journal(b"garbage\n" + JOURNAL_ENTRIES), 1,
			"journalctl:1: not an entry of the journal: 'garbage'", 2),
		("a journalctl that fails", CAPTURE, Journal(b"", 1), 1,
			"journalctl ended with status 1; the journal is not read", None),
		("no journalctl", CAPTURE, Journal(None), 1,
			"journalctl: No such file or directory", None),
		("no report at all", b"1700000010.250 net_server rotated\n", LOG, 1,
			"no report in {capture}; nothing drawn", None),
		("a capture that is a folder", FOLDER, LOG, 1,
			"{capture}: Is a directory", None),
	]

	def test_each_is_said_with_its_place_and_the_rest_drawn(self):
		for name, capture, log, status, message, restarts in self.CASES:
			with self.subTest(name):
				self.new_folder()
				result = self.plot(capture, log)
				errors = self.said(result)
				self.assertEqual(result.returncode, status, errors)
				self.assertIn(message.format(capture=self.capture, log=self.log),
					errors)
				if restarts is None:
					self.assertFalse(os.path.exists(self.picture))
					continue
				self.assertIsNone(picture_fault(self.picture))
				self.assertEqual(self.restarts(), restarts)

	def test_a_flood_of_bad_lines_is_shown_in_part_and_counted(self):
		result = self.plot(CAPTURE + b"1700000030.0 junk\n" * 30)
		errors = self.said(result)
		self.assertEqual(result.returncode, 1)
		self.assertEqual(errors.count("not a line of the report"), 10)
		self.assertEqual(errors.count("more lines not understood; counted, not "
			"shown"), 1)


class CommandLine(Folder):
	def test_help(self):
		result = self.run_tool(["--help"])
		self.assertEqual(result.returncode, 0)
		self.assertIn(b"usage: varnock-plot", result.stdout)

	def test_each_mistake_is_said_before_any_input_is_read(self):
		draw = ["--limit", "12", "--log", "syslog"]
		cases = [
			([], "nothing to do: give --out (with --limit) or --capture"),
			(draw + ["--out", "mem.gif"], "--out mem.gif: the picture is a .png or "
				".svg file"),
			(["--limit", "twelve", "--log", "l", "--out", "m.svg"],
				"not a whole number of megabytes: 'twelve'"),
			(["--limit", "-3", "--log", "l", "--out", "m.svg"],
				"not a whole number of megabytes: '-3'"),
			(["--out", "mem.svg"], "drawing takes --limit and --out together"),
			(["--limit", "12"], "drawing takes --limit and --out together"),
			(["--capture", "c", "--log", "syslog"], "--log comes with the picture "
				"(--out)"),
			(["--capture", "c", "old-capture"], "a capture is either read "
				"(CAPTURE) or written (--capture), not both"),
			(["--capture", "c", "--data", "d"], "--data comes with the picture "
				"(--out)"),
			(draw + ["--out", "/nonexistent/mem.svg"], "--out /nonexistent/mem.svg: "
				"no folder /nonexistent"),
			(["--capture", "c", "--colour"], "unrecognized arguments: --colour"),
			(draw + ["--out", "m.svg", "--instance", ".web"], "--instance .web: "
				"not an instance's name"),
			(draw + ["--out", "m.svg", "--instance", "a/b"], "--instance a/b: "
				"not an instance's name"),
		]
		for arguments, message in cases:
			with self.subTest(" ".join(arguments)):
				# Standard input never ends: a mistake found later would hang.
				reader, writer = os.pipe()
				self.addCleanup(os.close, writer)
				result = self.run_tool(arguments, stdin=reader,
					cwd=self.folder.name, timeout=60)
				os.close(reader)
				self.assertEqual(result.returncode, 2)
				self.assertIn(message, self.said(result))


class LiveInput(Folder):
	def start(self, arguments, stdout):
		# SIGINT as a foreground job has it, whatever this test inherited.
		process = subprocess.Popen([TOOL] + arguments, stdin=subprocess.PIPE,
			stdout=stdout, stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC"),
			preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
		self.addCleanup(process.kill)
		return process

	def test_a_signal_ends_the_reading_and_what_arrived_is_drawn(self):
		self.write(self.log, b"")
		for end in (signal.SIGTERM, signal.SIGINT):
			with self.subTest(end.name):
				process = self.start(["--limit", "12", "--log", self.log,
					"--out", self.picture, "--data", self.data], subprocess.PIPE)
				report = b"".join(line.split(b" ", 1)[1] for line in lines(REPORT))
				process.stdin.write(report)
				process.stdin.flush()
				# A line is passed on once it has been taken in.
				for line in lines(report):
					self.assertEqual(process.stdout.readline(), line)
				process.send_signal(end)
				_, errors = process.communicate(timeout=60)
				self.assertEqual(process.returncode, 0, errors)
				self.assertIsNone(picture_fault(self.picture))
				with open(self.data) as data:
					self.assertIn("series 4100\n", data.read())

	def test_a_lost_standard_output_is_said_once_and_the_capture_goes_on(self):
		reader, writer = os.pipe()
		os.close(reader)
		process = self.start(["--capture", self.capture], writer)
		os.close(writer)
		report = b"".join(line.split(b" ", 1)[1] for line in lines(CAPTURE))
		_, errors = process.communicate(report, timeout=60)
		self.assertEqual(process.returncode, 0, errors)
		self.assertEqual(errors.decode(), "varnock-plot: standard output is gone; "
			"lines are no longer passed on\n")
		with open(self.capture, "rb") as capture:
			captured = [line.split(b" ", 1) for line in capture]
		self.assertEqual(b"".join(text for _, text in captured), report)
		self.assertTrue(all(float(stamp) > 1700000000 for stamp, _ in captured))


if __name__ == "__main__":
	TOOL = os.path.join(os.path.abspath(sys.argv.pop(1)), "varnock-plot")
	unittest.main(verbosity=2)
