/*
 * Lists the loaded modules with their address ranges and symbols, then publishes the list through
 * one atomic pointer. enable_backtraces fills the list before its release store; locate loads the
 * pointer with acquire, so it sees either no list or a complete one. It then picks the module by
 * segment and looks up the offset there.
 */
#include "testrun/symbols/process_symbols.h"

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "testrun/symbols/frame_capture.h"
#include "testrun/symbols/module_symbols.h"

namespace testrun::symbols {
namespace {

struct LoadedModule {
  std::string path;
  std::uintptr_t load_address = 0;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments;  // [start, end) of each loaded segment
  ModuleSymbols symbols;

  bool holds(std::uintptr_t address) const {
    for (const auto& [start, end] : segments) {
      if (address >= start && address < end) return true;
    }
    return false;
  }
};

struct ProcessSymbols {
  std::vector<LoadedModule> modules;
};

// Published once and kept for the life of the process: a signal handler may read it
// at any moment.
std::atomic<const ProcessSymbols*> published{nullptr};

std::string program_path() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length; a failure
  // gives an empty path.
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
  return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
}

int add_module(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* modules = static_cast<std::vector<LoadedModule>*>(data);
  LoadedModule module;
  module.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  module.load_address = info->dlpi_addr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    // With load address 0x7f0000000000, p_vaddr 0x1000 and p_memsz 0x500, the range is
    // 0x7f0000001000 up to, but not including, 0x7f0000001500.
    const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
    module.segments.emplace_back(start, start + header.p_memsz);
  }
  // The program itself comes first, without a name.
  if (module.path.empty() && modules->empty()) module.path = program_path();
  modules->push_back(std::move(module));
  // A nonzero result would end dl_iterate_phdr before the remaining modules.
  return 0;
}

}  // namespace

void enable_backtraces() {
  if (published.load(std::memory_order_acquire) != nullptr) return;
  auto* symbols = new ProcessSymbols;  // kept for the life of the process
  dl_iterate_phdr(add_module, &symbols->modules);
  for (LoadedModule& module : symbols->modules) {
    // The kernel's own module (the vDSO) has no file.
    if (!module.path.empty() && module.path.front() == '/')
      module.symbols = ModuleSymbols::from_file(module.path);
  }
  // Runs before the store, so whoever sees backtraces enabled also finds the unwinder warmed up.
  warm_up_frame_capture();
  published.store(symbols, std::memory_order_release);
}

// Relaxed order is enough because the pointer is only compared, not followed.
bool backtraces_enabled() { return published.load(std::memory_order_relaxed) != nullptr; }

FrameLocation locate(std::uintptr_t address) {
  FrameLocation location;
  const ProcessSymbols* symbols = published.load(std::memory_order_acquire);
  if (symbols == nullptr) return location;
  for (const LoadedModule& module : symbols->modules) {
    if (!module.holds(address)) continue;
    location.module = module.path;
    // Undoes the shift added in add_module: 0x7f0000001234 in a module loaded at 0x7f0000000000
    // gives 0x1234.
    location.offset = address - module.load_address;
    const SymbolicLocation named = module.symbols.at(location.offset);
    location.function = named.function;
    location.line = named.line;
    break;
  }
  return location;
}

}  // namespace testrun::symbols
