// A count of the steps this process took outside itself from the native side: storage calls,
// programs run and commands sent to devices. The assistants keep a disk set's listing only
// while nothing else was asked or done outside the process since it was read (see
// Crbl::Assistant::execute_query).
#pragma once

// Counts one step.
void kv_outside_step();
// The steps counted so far.
unsigned long kv_outside_steps();
