# SPDX-License-Identifier: MIT
# Writes OUT, a help2man include file that gives the man page a section
# with the help of each of the tool TNX's subcommands, as the tool prints
# it, and then the section of examples in EXAMPLES.
set(text "[SUBCOMMANDS]\n")
foreach(subcommand stat check dump load repair reindex tree recover)
  execute_process(COMMAND ${TNX} ${subcommand} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TNX} ${subcommand} --help exited with ${status}")
  endif()
  # As roff text: a backslash doubled, a minus sign a minus, and a line that
  # begins with a dot or a quote taken as text.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS ${subcommand}\n.nf\n${help}.fi\n")
endforeach()
file(READ ${EXAMPLES} examples)
file(WRITE ${OUT} "${text}${examples}")
