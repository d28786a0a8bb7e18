#!/usr/bin/python3
# A Windows client using a database as Jet does, over SMB (impacket's
# client), for access_users_smb_test.cpp: connect to the share, open (or
# create) the lock file, ask for the one-byte lock of its slot at
# 0x10000000 + slot (exclusive, fail immediately) and, once granted, write
# the slot's entry (computer name, user name, 32 bytes each, NUL-ended,
# padded with spaces) at (slot - 1) * 64.
#
# It prints one line: "locked" when the lock was granted, "refused STATUS"
# when the server said no (STATUS: the NT status in hex). When locked, it
# holds the lock until a line arrives on stdin or stdin closes, then unlocks,
# closes and prints "released".
#
# Usage: smb_jet_user.py PORT SHARE USER PASSWORD LOCKFILE SLOT COMPUTER JETUSER
import sys

from impacket import smb3structs as s3
from impacket.smb3 import SessionError
from impacket.smbconnection import SMBConnection

SLOT_LOCK_BASE = 0x10000000


def entry(computer, user):
    def field(name):
        raw = name.encode("latin-1")[:31] + b"\0"
        return raw + b" " * (32 - len(raw))
    return field(computer) + field(user)


def lock_request(server, tree, file_id, offset, flags):
    # impacket's own SMB3.lock joins the elements with str(), which fails
    # on Python 3; the same LOCK request, built here with bytes.
    element = s3.SMB2_LOCK_ELEMENT()
    element["Offset"] = offset
    element["Length"] = 1
    element["Flags"] = flags
    request = s3.SMB2Lock()
    request["FileID"] = file_id
    request["LockCount"] = 1
    request["Locks"] = element.getData()
    packet = server.SMB_PACKET()
    packet["Command"] = s3.SMB2_LOCK
    packet["TreeID"] = tree
    packet["Data"] = request
    answer = server.recvSMB(server.sendSMB(packet))
    answer.isValidAnswer(0)  # raises smb3.SessionError on any other status


def main():
    port, share, user, password, lock_file, slot, computer, jet_user = sys.argv[1:9]
    slot = int(slot)
    connection = SMBConnection("127.0.0.1", "127.0.0.1", sess_port=int(port),
                               preferredDialect=s3.SMB2_DIALECT_30)
    connection.login(user, password)
    server = connection.getSMBServer()
    tree = connection.connectTree(share)
    file_id = connection.createFile(tree, lock_file,
                                    desiredAccess=s3.FILE_READ_DATA | s3.FILE_WRITE_DATA,
                                    creationDisposition=s3.FILE_OPEN_IF)
    offset = SLOT_LOCK_BASE + slot
    try:
        lock_request(server, tree, file_id, offset,
                     s3.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | s3.SMB2_LOCKFLAG_FAIL_IMMEDIATELY)
    except SessionError as e:
        print("refused 0x%08x" % (e.get_error_code() & 0xFFFFFFFF), flush=True)
        connection.closeFile(tree, file_id)
        connection.logoff()
        return
    connection.writeFile(tree, file_id, entry(computer, jet_user), (slot - 1) * 64)
    print("locked", flush=True)
    sys.stdin.readline()
    lock_request(server, tree, file_id, offset, s3.SMB2_LOCKFLAG_UNLOCK)
    connection.closeFile(tree, file_id)
    connection.logoff()
    print("released", flush=True)


if __name__ == "__main__":
    main()
