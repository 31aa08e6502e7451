// Atom numbers on Windows: the system's global atom table. Each name the
// table holds has one system reference, taken by its first Add and given
// back by its last Delete or by the table's destructor (a global atom
// outlives the process that made it otherwise).
#include <windows.h>

#include "platform/atom_table.h"
#include "platform/win32/utf16.h"

namespace quorvane::platform {

uint16_t AtomTable::NewAtom(const std::string& name) { return GlobalAddAtomW(Utf8ToWide(name).c_str()); }

void AtomTable::ReleaseAtom(uint16_t atom) { GlobalDeleteAtom(atom); }

}  // namespace quorvane::platform
