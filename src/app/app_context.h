// The application context: everything the shell is started with that is fixed when the
// program is built — identity, the window "main", the plug-ins' configuration, the embedded
// front end (the asset table generated from frontend/dist) and the window icon.
//
// Thread safety: build_app_context() may run on any thread; the result is a plain value.
#pragma once

#include "shell/app.h"

#include <expected>
#include <string>

namespace tovrin_zaza_lib {

inline constexpr const char* kProductName = "Tovrin Zaza";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 720;

// The embedded front end and the 32 × 32 window icon (RGBA), both generated at build time.
extern const shell::assets::Table kEmbeddedAssets;
inline constexpr int kWindowIconSize = 32;
extern const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

// Builds the context: product "Tovrin Zaza", version 0.1.0, identifier "com.tovrin.zaza";
// one window "main" showing "index.html", titled "Tovrin Zaza", 1280 × 720; the SQL
// plug-in's configuration {"preload": ["sqlite:tovrin_zaza.db"]}. Reads no file and no
// environment. Fails only when a built-in value does not parse (the version).
std::expected<shell::AppContext, std::string> build_app_context();

}  // namespace tovrin_zaza_lib
