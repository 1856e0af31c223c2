# cmake -DIN=<wsdl> -DOUT=<cpp> -P embed_wsdl.cmake: writes a source file
# defining tavro::server::EmbeddedWsdl() with the WSDL's text.
file(READ ${IN} WSDL_TEXT)
file(WRITE ${OUT} "// Written by embed_wsdl.cmake from the generated WSDL.\n"
  "#include <string_view>\n"
  "namespace tavro::server {\n"
  "std::string_view EmbeddedWsdl() {\n"
  "  static constexpr char text[] = R\"TAVRO_WSDL(${WSDL_TEXT})TAVRO_WSDL\";\n"
  "  return {text, sizeof text - 1};\n"
  "}\n"
  "} // namespace tavro::server\n")
