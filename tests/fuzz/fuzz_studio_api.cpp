// The studio's API on arbitrary requests. The input's first three lines
// are the method, the path and the format; the rest is the body. Each input
// gets an Api of its own on a copy of the example case in a folder of its
// own, which a save may change and which is put back after it. The answer
// is always a status of 200 to 599 with a content type, JSON where it says
// JSON, and an error of the form {"error": TEXT}, with "member", the path of
// the part at fault, a text when it is given; no error names an option of
// the command line.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "studio/api.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) std::abort();
}

// The folder and the case it holds, made once and removed at the end.
struct Folder {
  Folder() {
    std::string name = (fs::temp_directory_path() / "fuzz_studio_api.XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    folder = name;
    file = folder / "DIGESTER.DEF";
    original = ReadAll(testing_support::ExampleDefaultsPath());
    if (original.empty()) std::abort();
    WriteAll(file, original);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder, file;
  std::string original;
};

// The next line of `rest`, taken off it.
std::string Line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string line(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  studio::ApiRequest request;
  request.method = Line(rest);
  request.path = Line(rest);
  request.format = Line(rest);
  request.body = std::string(rest);

  studio::ApiAnswer answer;
  {
    studio::Api api(folder.file.string());
    answer = api.Handle(request);
  }
  if (answer.status < 200 || answer.status > 599) std::abort();
  if (answer.content_type.empty()) std::abort();
  const bool json = answer.content_type.rfind("application/json", 0) == 0;
  if (json && !nlohmann::json::accept(answer.body)) std::abort();
  if (answer.status >= 400) {
    if (!json) std::abort();
    const nlohmann::json error = nlohmann::json::parse(answer.body);
    if (!error.is_object() || !error.contains("error") || !error["error"].is_string() ||
        error["error"].get<std::string>().empty()) {
      std::abort();
    }
    if (error.contains("member") && !error["member"].is_string()) std::abort();
    if (answer.status == 400 && error["error"].get<std::string>().starts_with("--")) std::abort();
  }
  // A save may have changed the case: the next input starts from the example.
  if (ReadAll(folder.file) != folder.original) WriteAll(folder.file, folder.original);
  return 0;
}
