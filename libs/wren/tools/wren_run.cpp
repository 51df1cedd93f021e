// wren-run: runs a Wren script as the main module.
//
//   wren-run FILE
//
// The module name is FILE without its extension, with "./" in front of a plain relative path. Imports of
// plain names ("meta", "random") are the built-in modules; imports starting with "./" or "../" are files relative to the importing module. Exit codes: 0,
// 65 after a compile error, 70 after a runtime error, 66 when FILE cannot be read.
#include "wren.h"
#include "wren_ext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool IsRelative(const char* name) { return std::strncmp(name, "./", 2) == 0 || std::strncmp(name, "../", 3) == 0; }

// Joins [name] to the folder of [importer] and removes "." and ".." components.
std::string NormalisePath(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // A relative result keeps its "./" (or its leading ".."), so it still reads as a path, not a plain name.
  std::string result = absolute ? "/" : (!parts.empty() && parts[0] == ".." ? "" : "./");
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) result += "/";
    result += parts[i];
  }
  return result;
}

char* CopyString(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

const char* ResolveModule(WrenVM*, const char* importer, const char* name) {
  if (!IsRelative(name) || importer == nullptr) return name;
  std::string folder(importer);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  // The VM frees a returned string that differs from [name] with its allocator (realloc/free by default).
  return CopyString(NormalisePath(folder + name));
}

// The main module's name, as Wren's own test runner gives it: the path without its extension, with "./" in
// front of a relative path that does not start with "./" or "../" (so its imports resolve as paths too).
std::string MainModuleName(const std::string& path) {
  std::string module = path;
  size_t slash = module.rfind('/');
  size_t dot = module.rfind('.');
  if (dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1)) module.resize(dot);
  if (!module.empty() && module[0] != '/' && !IsRelative(module.c_str())) module = "./" + module;
  return module;
}

void FreeSource(WrenVM*, const char*, WrenLoadModuleResult result) { std::free(const_cast<char*>(result.source)); }

WrenLoadModuleResult LoadModule(WrenVM*, const char* name) {
  WrenLoadModuleResult result{nullptr, nullptr, nullptr};
  // Plain names are the built-in modules.
  if (!std::strchr(name, '/')) return result;
  std::string source;
  if (!ReadFile(std::string(name) + ".wren", source)) return result;
  result.source = CopyString(source);
  result.onComplete = FreeSource;
  return result;
}

// The whole text, NUL bytes included.
void Write(WrenVM*, const char* text, size_t length) {
  std::fwrite(text, 1, length, stdout);
}

void Error(WrenVM*, WrenErrorType type, const char* module, int line, const char* message) {
  std::fflush(stdout);
  switch (type) {
    case WREN_ERROR_COMPILE:
      std::fprintf(stderr, "[%s line %d] %s\n", module ? module : "?", line, message);
      break;
    case WREN_ERROR_RUNTIME:
      std::fprintf(stderr, "%s\n", message);
      break;
    case WREN_ERROR_STACK_TRACE:
      std::fprintf(stderr, "[%s line %d] in %s\n", module ? module : "?", line, message);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: wren-run FILE\n");
    return 64;
  }
  std::string path = argv[1];
  std::string source;
  if (!ReadFile(path, source)) {
    std::fprintf(stderr, "Could not read file \"%s\".\n", path.c_str());
    return 66;
  }
  std::string module = MainModuleName(path);

  WrenConfiguration config;
  wrenInitConfiguration(&config);
  config.resolveModuleFn = ResolveModule;
  config.loadModuleFn = LoadModule;
  config.errorFn = Error;
  WrenVM* vm = wrenNewVM(&config);
  wrenSetWriteBytesFn(vm, Write);
  WrenInterpretResult result = wrenInterpret(vm, module.c_str(), source.c_str());
  wrenFreeVM(vm);
  std::fflush(stdout);
  if (result == WREN_RESULT_COMPILE_ERROR) return 65;
  if (result == WREN_RESULT_RUNTIME_ERROR) return 70;
  return 0;
}
