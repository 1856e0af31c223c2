# cmake -DOUT=<cpp> -DFILES="a;b;..." -P embed_help.cmake: writes a source
# file defining tavro::server::EmbeddedHelpPage(name), which answers the
# text of the help page file of that name (empty when there is none).
set(entries "")
foreach(path IN LISTS FILES)
  get_filename_component(name ${path} NAME)
  file(READ ${path} text)
  string(APPEND entries "    {\"${name}\", R\"TAVRO_HELP(${text})TAVRO_HELP\"},\n")
endforeach()
file(WRITE ${OUT} "// Written by embed_help.cmake from the files of server/http/help.\n"
  "#include <string_view>\n"
  "#include <utility>\n"
  "namespace tavro::server {\n"
  "std::string_view EmbeddedHelpPage(std::string_view name) {\n"
  "  static constexpr std::pair<std::string_view, std::string_view> pages[] = {\n"
  "${entries}"
  "  };\n"
  "  for (const auto &[n, text] : pages)\n"
  "    if (n == name)\n"
  "      return text;\n"
  "  return {};\n"
  "}\n"
  "} // namespace tavro::server\n")
