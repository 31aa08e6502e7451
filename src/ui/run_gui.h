#pragma once
// The windowed program: creates the application and its windows and runs the
// event loop. Returns the process exit status.

namespace quorvane::ui {

int RunGui(int argc, char** argv);

}  // namespace quorvane::ui
