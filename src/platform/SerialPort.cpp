/*
 * Opens a serial device for exclusive use, sets it to raw 8N1 and moves bytes without blocking in
 * read or write; all waiting is done in poll. Open() reports a SerialOpenError, which two
 * functions turn into a full sentence or a short reason. A reader calls Wait() or WaitReadable()
 * and then Read(), while WriteAll() does its own waiting. The methods share m_fd, which is -1
 * while closed. No lock guards it, so Close() must not run while another thread is inside a call.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {
speed_t BaudConstant(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        // B0 marks a rate missing from this table; Open() then leaves the speed alone. A new rate
        // must be added to both tables.
        default: return B0;
    }
}

int BaudFromConstant(speed_t s) {
    switch (s) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        case B230400: return 230400;
        default: return 0;
    }
}
}  // namespace

// stat follows symbolic links, so a link to a port reports the device's own group. A path that
// cannot be examined gives "dialout", and a group without a name gives its number as text.
std::string SerialDeviceGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "dialout";
    // The found entry's strings lie in this buffer, so the name has to be copied into the returned
    // string before the buffer goes.
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return std::to_string(st.st_gid);
}

namespace {
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

std::string PermissionText(mode_t mode) {
    char text[8];
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a character
    // device with mode 020660 gives "0660".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Permission denied: joining the port's group helps only when that group may
// read and write the port and is not root's; otherwise the user learns who
// owns the port and where the fix (a udev rule) is described.
std::string DescribeAccessDenied(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "Permission denied on " + path + " (see Troubleshooting in the README)";
    const std::string group = SerialDeviceGroup(path);
    // Both bits are needed because Open() asks for reading and writing together.
    const bool groupMayOpen = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP) && st.st_gid != 0;
    if (groupMayOpen)
        return "Permission denied on " + path + ": the port belongs to the group " + group +
               ". Add your user to it with: sudo usermod -aG " + group +
               " $USER (then log out and in again)";
    return "Permission denied on " + path + ": the port belongs to the user " +
           UserName(st.st_uid) + " and the group " + group + " with mode " +
           PermissionText(st.st_mode) +
           ", so joining its group would not help. A udev rule can give the port to a group you "
           "belong to (see Troubleshooting in the README)";
}
}  // namespace

std::string DescribeSerialOpenError(SerialOpenError error, const std::string& path) {
    switch (error) {
        case SerialOpenError::None: return {};
        case SerialOpenError::NotFound: return "No such serial port: " + path;
        case SerialOpenError::Busy: return "The serial port " + path + " is in use by another program";
        case SerialOpenError::AccessDenied:
            return DescribeAccessDenied(path);
        case SerialOpenError::NotASerialPort: return path + " is not a serial port";
        case SerialOpenError::Other: break;
    }
    return "Cannot open the serial port " + path;
}

const char* SerialOpenErrorReason(SerialOpenError error) {
    switch (error) {
        case SerialOpenError::None:
            return "";
        case SerialOpenError::NotFound:
            return "no such port";
        case SerialOpenError::Busy:
            return "in use by another program";
        case SerialOpenError::AccessDenied:
            return "permission denied";
        case SerialOpenError::NotASerialPort:
            return "not a serial port";
        case SerialOpenError::Other:
            break;
    }
    return "cannot be opened";
}

CSerialPort::~CSerialPort() { Close(); }

// Any earlier port is closed first, and m_fd is set only at the very end, so a failed Open()
// leaves the object closed. Each failure after the open call closes the local descriptor itself.
SerialOpenError CSerialPort::Open(const std::string& path, int baudRate) {
    Close();
    // O_NONBLOCK keeps the open from waiting for a carrier signal and later reads and writes from
    // blocking. O_NOCTTY stops the port from becoming the program's controlling terminal, and
    // O_CLOEXEC keeps child programs from inheriting it.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENODEV:
            case ENXIO: return SerialOpenError::NotFound;
            case EACCES:
            case EPERM: return SerialOpenError::AccessDenied;
            case EBUSY: return SerialOpenError::Busy;
            default: return SerialOpenError::Other;
        }
    }
    // Exclusive access: flock keeps out other programs that lock (and root),
    // TIOCEXCL keeps out any further open of the device by non-root users.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? SerialOpenError::Busy : SerialOpenError::Other;
    }
    // Reading the terminal settings doubles as the test for a serial port: an ordinary file or
    // another kind of device fails here.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return SerialOpenError::NotASerialPort;
    }
    ::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&tio);
    // CSIZE is a mask of several bits, so it must be cleared before CS8 is set or the old size
    // would mix in. The result is eight data bits, no parity, one stop bit and no hardware flow
    // control.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, so a device that never raises carrier still works;
    // CREAD enables the receiver.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both values zero a read returns at once with whatever has arrived, even nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = BaudConstant(baudRate);
    if (speed != B0) ::cfsetspeed(&tio, speed);
    ::tcsetattr(fd, TCSANOW, &tio);  // a refusal leaves the driver's settings, as intended
    int bits = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIS, &bits);  // pseudo-terminals answer ENOTTY: tolerated
    bits = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &bits);
    m_fd = fd;
    return SerialOpenError::None;
}

// Returns the number of bytes read, 0 when nothing is there now, and -1 when the port is closed or
// fails. Since 0 can also follow a hang-up, use Wait() or HungUp() to tell a silent port from a
// lost one.
long CSerialPort::Read(uint8_t* buffer, size_t capacity) {
    if (m_fd < 0) return -1;
    const ssize_t n = ::read(m_fd, buffer, capacity);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

// False covers a timeout, an error, a signal and a closed or hung-up port alike, and may come
// before timeoutMs has passed; Wait() tells these apart.
bool CSerialPort::WaitReadable(int timeoutMs) {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    return r > 0 && (p.revents & POLLIN);
}

PortWait CSerialPort::Wait(int timeoutMs) {
    if (m_fd < 0) return PortWait::HungUp;
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    // A signal ends the wait early as Quiet, so the caller gets the chance to look at its stop
    // condition.
    if (r < 0) return errno == EINTR ? PortWait::Quiet : PortWait::HungUp;
    if (r == 0) return PortWait::Quiet;
    // Data is tested first so that bytes received before a hang-up can still be read. Readable
    // therefore does not rule out a hang-up.
    if (p.revents & POLLIN) return PortWait::Readable;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return PortWait::HungUp;
    return PortWait::Quiet;
}

// Looks without waiting and without consuming data. poll reports these three conditions even
// though only POLLIN is requested, and pending data does not hide them here.
bool CSerialPort::HungUp() {
    if (m_fd < 0) return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool CSerialPort::WriteByte(uint8_t byte, int timeoutMs) { return WriteAll(&byte, 1, timeoutMs); }

// timeoutMs limits each wait for room, not the whole call, so a long write in several pieces can
// take longer. On false some of the bytes may already have gone out. An empty write also returns
// false.
bool CSerialPort::WriteAll(const uint8_t* data, size_t size, int timeoutMs) {
    if (m_fd < 0 || size == 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // Reached when the driver takes nothing for now or a signal interrupts the write; waiting
        // for room avoids a busy loop. A timeout or a failed poll gives up.
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
    }
    return true;
}

// Does nothing on a closed port, so Open() and the destructor can call it unconditionally.
void CSerialPort::Close() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

// Reads the settings back from the driver, which may differ from those requested. On false, out is
// untouched.
bool CSerialPort::ReadLineSettings(LineSettings& out) const {
    termios tio{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0) return false;
    // A rate outside the table reads as 0, and so does a data size other than 7 or 8 bits.
    out.baud = BaudFromConstant(::cfgetospeed(&tio));
    out.dataBits = (tio.c_cflag & CSIZE) == CS8 ? 8 : (tio.c_cflag & CSIZE) == CS7 ? 7 : 0;
    out.parity = (tio.c_cflag & PARENB) != 0;
    out.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    out.hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    out.softwareFlow = (tio.c_iflag & (IXON | IXOFF)) != 0;
    return true;
}

// Returns 0 both when fd is not a usable terminal and when its rate is not in the table.
int TerminalBaudRate(int fd) {
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) return 0;
    return BaudFromConstant(::cfgetospeed(&tio));
}

// On success the caller owns masterFd and, when keepSlaveFd is given, the slave descriptor too,
// and must close them. On failure neither output is written.
bool OpenPseudoTerminal(PseudoTerminal& out, int* keepSlaveFd) {
    int master = -1, slave = -1;
    char name[256] = {0};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    // Raw mode stops the terminal layer from echoing bytes or translating line ends between the
    // two sides.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    out.masterFd = master;
    out.slavePath = name;
    // A slave descriptor kept open prevents the master from seeing a hang-up each time a client
    // closes the slave path.
    if (keepSlaveFd) {
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        *keepSlaveFd = slave;
    } else {
        ::close(slave);
    }
    return true;
}
