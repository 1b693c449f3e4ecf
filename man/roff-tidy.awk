# Tidies the roff that scdoc writes, so that mandoc's and groff's warnings
# stay for real faults and options are never split: each paragraph break
# that ends an indented block moves after the block's end; a paragraph break
# that starts nothing (right after a heading or another break, before a
# heading, or at the end) goes; no hyphenation and a ragged right margin are
# set again after .TH, which resets both; and a bold word that begins with a
# dash, an option, gets \% so that no line break falls inside it.
{ line[NR] = $0 }

function is_break_or_heading(s) { return s ~ /^\.(P|SH|SS)( |$)/ }

function unbroken_options(s,    done, i) {
  done = ""
  while ((i = index(s, "\\fB-")) > 0) {
    done = done substr(s, 1, i + 2) "\\%"
    s = substr(s, i + 3)
  }
  return done s
}

END {
  for (moved = 1; moved;) {
    moved = 0
    for (i = 1; i < NR; i++) {
      if (line[i] == ".P" && line[i + 1] == ".RE") {
        line[i] = ".RE"
        line[i + 1] = ".P"
        moved = 1
      }
    }
  }
  kept = 0
  for (i = 1; i <= NR; i++) {
    if (line[i] == ".P" && (i == NR || is_break_or_heading(line[i + 1]) ||
                            (kept > 0 && is_break_or_heading(out[kept])))) continue
    out[++kept] = line[i] ~ /^\./ ? line[i] : unbroken_options(line[i])
    if (line[i] ~ /^\.TH /) {
      out[++kept] = ".nh"
      out[++kept] = ".ad l"
    }
  }
  for (i = 1; i <= kept; i++) print out[i]
}
