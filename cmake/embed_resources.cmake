# Writes OUTPUT, a C++ source holding the bytes of INPUT (a compiled .res file)
# as the module's resources for the stand-in.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE "${OUTPUT}"
"// Generated from the compiled resources of SETUP.EXE. Do not edit.\n"
"#include <stddef.h>\n"
"extern \"C\" const unsigned char g_moduleResources[] = {\n${body}\n};\n"
"extern \"C\" const size_t g_moduleResourcesSize = ${size};\n")
