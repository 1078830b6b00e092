// Raw input mode.
#include "host/terminal/raw_mode.h"

namespace host::terminal {

termios raw_mode_of(const termios& original) {
    termios raw = original;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // The consoles wait with poll(2); a read then takes what has arrived without blocking,
    // and standard input's file status flags, which the shell shares, stay untouched.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace host::terminal
