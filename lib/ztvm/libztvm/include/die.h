// die: supplied by every program built on the client and command support
// libraries; the libraries call it to end the program with an exit status.
// It never returns. Unit tests supply their own.
#pragma once

[[noreturn]] void die(int status);
