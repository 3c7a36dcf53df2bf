# Writes a C++ source defining velmor::app::window_icon(), the bytes of the PNG file INPUT.
# Usage: cmake -DINPUT=icon.png -DOUTPUT=window_icon.cpp -P embed_icon.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}. Do not edit.\n"
  "#include \"app/window_icon.h\"\n\n"
  "namespace velmor::app {\n\nnamespace {\n\n"
  "constexpr unsigned char kIcon[] = {\n    ${bytes}\n};\n\n"
  "}  // namespace\n\n"
  "std::span<const unsigned char> window_icon() { return kIcon; }\n\n"
  "}  // namespace velmor::app\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
