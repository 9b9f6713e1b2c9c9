/*
 * Keeps the calling thread's table of component factories and creates components from it by name.
 * Every access goes through Components, which enters the built-ins on first use, so a later
 * registration can replace them. Shared libraries add factories through two plain function
 * pointers that lead to the same table.
 */
#include "interface/components.h"

#include <dlfcn.h>

#include "interface/builtin_components.h"
#include "interface/thread_state.h"

namespace lyx {
namespace {

ComponentState& Components() {
  ComponentState& c = State().components;
  if (!c.builtins_registered) {
    // Set before registering, because the registration functions call Components again and would
    // otherwise recurse without end.
    c.builtins_registered = true;
    RegisterBuiltinComponents();
  }
  return c;
}

void RegisterLanguageC(const char* name, LanguageFactory factory) {
  // Building a std::string from a null pointer is undefined, so a null name becomes the empty one.
  RegisterLanguageComponent(name ? name : "", std::move(factory));
}

void RegisterRatingC(const char* name, RatingFactory factory) {
  RegisterRatingComponent(name ? name : "", std::move(factory));
}

}  // namespace

void RegisterLanguageComponent(const std::string& name, LanguageFactory factory) {
  Components().language_factories[name] = std::move(factory);
}

void RegisterRatingComponent(const std::string& name, RatingFactory factory) {
  Components().rating_factories[name] = std::move(factory);
}

std::unique_ptr<LanguageComponent> CreateLanguageComponent(const std::string& name) {
  auto& factories = Components().language_factories;
  auto it = factories.find(name);
  // An unknown name, an empty factory and a factory that returns null all end in the same
  // exception, so callers never receive null.
  std::unique_ptr<LanguageComponent> made = it != factories.end() && it->second ? it->second() : nullptr;
  if (!made) throw ComponentCreationError("Cannot create component " + name);
  return made;
}

std::unique_ptr<RatingComponent> CreateRatingComponent(const std::string& name) {
  auto& factories = Components().rating_factories;
  auto it = factories.find(name);
  std::unique_ptr<RatingComponent> made = it != factories.end() && it->second ? it->second() : nullptr;
  if (!made) throw ComponentCreationError("Cannot create component " + name);
  return made;
}

std::string LoadComponentLibrary(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookup for others.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return "Unable to load component library " + path;
  using Entry = void (*)(ComponentRegistrar*);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "LyxRegisterComponents"));
  if (!entry) {
    dlclose(library);
    return "Component library " + path + " has no LyxRegisterComponents entry point";
  }
  // The library stays loaded: the factories it registered live in it.
  ComponentRegistrar registrar{&RegisterLanguageC, &RegisterRatingC};
  // The registrar lives on this stack frame, so the library must use it during the call and not
  // keep its address.
  entry(&registrar);
  return "";
}

}  // namespace lyx
