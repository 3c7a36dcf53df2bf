"""Records the first line of every request an HTTP proxy would get, then drops the connection.

Pointing the launcher's HTTPS_PROXY here shows which server calls its page made, without any
network: each command that reaches the update server opens one CONNECT.
Usage: proxy_recorder.py PORT_FILE LOG_FILE
"""
import socket
import sys

port_file, log_file = sys.argv[1], sys.argv[2]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
with open(port_file, "w") as out:
    out.write(str(server.getsockname()[1]))
while True:
    connection, _ = server.accept()
    with connection:
        data = b""
        while b"\r\n" not in data:
            chunk = connection.recv(4096)
            if not chunk:
                break
            data += chunk
        with open(log_file, "a") as log:
            log.write(data.split(b"\r\n", 1)[0].decode("latin-1") + "\n")
