// Runs python3's ftplib against a server on loopback: a test gives the body of a script, which
// finds the port as PORT and the volume's host folder as TFFS, and fails by raising.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace ftptest {

inline const char kPrelude[] = R"(
import ftplib, io, os, socket, sys, time
PORT = int(sys.argv[1])
TFFS = sys.argv[2]

def connect():
    f = ftplib.FTP()
    f.connect('127.0.0.1', PORT, timeout=10)
    return f

def login(user='ftpuser', password='Secret7', passive=True):
    f = connect()
    f.login(user, password)
    f.set_pasv(passive)
    return f

def refused(call, *args, code='5'):
    try:
        call(*args)
    except ftplib.all_errors as e:
        text = str(e)
        assert text.startswith(code), text
        return text
    raise AssertionError('not refused: %r' % (args,))

def retr(f, name):
    out = io.BytesIO()
    f.retrbinary('RETR ' + name, out.write)
    return out.getvalue()

def stor(f, name, data):
    f.storbinary('STOR ' + name, io.BytesIO(data))

def host(name):
    with open(os.path.join(TFFS, name), 'rb') as h:
        return h.read()
)";

// Runs the script; its output (both streams) goes to *output. True when it exited with 0.
inline bool runFtpScript(const std::string& body, int port, const std::string& tffsDir, std::string* output) {
  char path[] = "/tmp/tess-ftp-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  {
    std::ofstream f(path);
    f << kPrelude << body << "\n";
  }
  const std::string cmd = "/usr/bin/python3 " + std::string(path) + " " + std::to_string(port) + " '" +
                          tffsDir + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buffer[512];
  while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
  const int status = p ? pclose(p) : -1;
  unlink(path);
  if (output) *output = out;
  return status == 0;
}

}  // namespace ftptest
