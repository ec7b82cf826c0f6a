// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

// Heap use of this process, counted by the malloc family of this binary (see HeapCounter.cpp):
// bytes in use now, and the highest value since the last ResetPeak.
namespace heap {
std::size_t InUse();
std::size_t Peak();
void ResetPeak();
} // namespace heap
