# Reads ctest's output (with --output-on-failure) and passes on only the
# failures, each with its output, then counts the tests passed, failed and
# skipped. Exits 1 when any failed or none ran. Set columns (the terminal's
# width) and logfile (ctest's full log) with -v.

# Prints a line, but no blank line after another.
function Emit(line)
{
	if (line != "" || !blank)
		print line
	blank = line == ""
}

# "  Start 12: Name", and ctest's lines about itself.
/^ *Start +[0-9]+: / { next }
/^Internal ctest changing into directory: / { next }
/^Test project / { next }
/^Errors while running CTest$/ { next }
/^Output from these tests are in: / { next }
/^Use "--rerun-failed --output-on-failure" to re-run / { next }

# "12/266 Test #7: Name ......   Passed    0.01 sec": names may hold
# spaces, and the dots that pad them run up to the result.
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: .* \.*( +Passed|\*\*\*)/ {
	line = $0
	sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
	match(line, / \.*( +Passed|\*\*\*)/)
	name = substr(line, 1, RSTART - 1)
	result = substr(line, RSTART)
	sub(/^ \.* *(\*\*\*)?/, "", result)
	gsub(/  +/, " ", result)
	if (result ~ /^Passed/)
		passed++
	else if (result ~ /^Skipped/ || result ~ /^Not Run \(Disabled\)/)
		skipped++
	else {
		failures[++failed] = name
		heading = "FAILED " name " (" result ")"
		Emit("")
		if (length(heading) <= columns)
			Emit(heading)
		else {
			Emit("FAILED " name)
			Emit("(" result ")")
		}
	}
	next
}

# ctest's own summary closes its output; this one stands in for it.
/^[0-9]+% tests passed, / { summary = 1 }
summary && /^Total Test time \(real\) = / {
	time = $0
	sub(/^Total Test time \(real\) = */, "", time)
}
summary { next }

# The output of a failed test.
{ Emit($0) }

END {
	total = passed + failed + skipped
	Emit("")
	printf "%d tests, %d passed, %d failed, %d skipped%s\n", total, passed,
		failed, skipped, time == "" ? "" : ", in " time
	if (failed > 0) {
		print "Failed:"
		for (i = 1; i <= failed; i++)
			print "  " failures[i]
		print "The whole log: " logfile
	}
	exit (failed > 0 || total == 0)
}
