# Writes kiv.1 (cmake -P): KIV the tool, HELP2MAN, VERSION, OUT the page.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${KIV} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kiv --help failed")
endif()

# Text as roff: backslashes escaped, lines that begin with a control character protected.
function(kiv_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands are the indented names under "Commands:" in the overview.
string(REGEX MATCH "Commands:\n(  [^\n]*\n)+" listing "${overview}")
string(REGEX MATCHALL "\n  [a-z]+" names "${listing}")
set(sections "")
foreach(name ${names})
  string(STRIP "${name}" name)
  execute_process(COMMAND ${KIV} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kiv ${name} --help failed")
  endif()
  kiv_roff("${help}" help)
  string(APPEND sections ".SS ${name}\n.nf\n${help}.fi\n")
endforeach()

file(WRITE ${dir}/kiv.h2m
"[NAME]
kiv \\- the command-line tool of the KivLib image-processing library
[SYNOPSIS]
.B kiv
.I COMMAND
.RI [ ARGUMENTS ]
.br
.B kiv
.I COMMAND
.B \\-\\-help
.br
.B kiv
.RB [ \\-\\-help | \\-\\-version ]
[COMMANDS]
${sections}[FILES]
The tool is linked to
.BR libkiv.so.0 ,
the library it calls; every command is a thin layer over the library's public interface.
[SEE ALSO]
The README of KivLib, and the API reference that
.B make docs
builds from its headers.
")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                        "--version-string=kiv (KivLib) ${VERSION}"
                        --include=${dir}/kiv.h2m --output=${OUT} ${KIV}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
