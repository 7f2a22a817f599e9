#pragma once
// The title's look: plain, a link to the information pane, or an instruction.
enum TTitleMode { tmDefault, tmHot, tmInstruction };
