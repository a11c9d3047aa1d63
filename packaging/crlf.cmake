# SPDX-License-Identifier: MIT
# Copies a text file with CR LF line ends (those it has stay single):
#   cmake -DINPUT=file -DOUTPUT=file -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUTPUT}" "${text}")
