#!/usr/bin/python3
"""A controllable AMQP 1.0 peer for the transport's integration tests.

It listens on 127.0.0.1 (port 0), prints one JSON line per event on standard output (the first
is {"event": "listening", "port": N}) and takes commands, one per line, on standard input:

  mode accept|reject|release|modify|ignore|drop   outcome of every later message
  links accept|refuse|no-target|end-session       answer to every later link attach
  credit grant|none                               grant link credit (the default), or grant no
                                                  more of it to links attached from now on
                                                  ("grant" tops up every link at once)
  detach                                          detach every link of every connection, with
                                                  an error, as a broker that drops a link does
  drop                                            drop every connection now (no AMQP close)
  silent                                          (with --relay) every open connection goes
                                                  silent: it stays open, but nothing more is
                                                  read from it or sent on it, as when the path
                                                  to a broker dies without a reset; connections
                                                  made later are served as usual
  quit                                            stop (so does the end of standard input)

Options: --sasl none|anonymous|plain, --tls CERT KEY, --port N (default 0: any free port),
--relay (clients connect through a byte relay in front of the AMQP listener, which "silent"
freezes; not with --sasl plain),
--print (readable text instead of JSON lines: every message is shown with its link, address,
header, properties, application properties and body, each value with its AMQP type, and is then
settled by the current mode, accept unless told otherwise). With "plain" the peer answers the SASL
layer itself (the AMQP library offers no PLAIN on a listening socket without a SASL server
set-up), reports the credentials and hands the connection on to its AMQP listener.
"""

import argparse
import datetime
import json
import socket
import struct
import sys
import threading
import uuid

import proton
from proton import Condition, Data, Delivery, SSLDomain, Transport, symbol
from proton.handlers import MessagingHandler
from proton.reactor import ApplicationEvent, Container, EventInjector

SASL_HEADER = b"AMQP\x03\x01\x00\x00"


PRINT = False  # set by --print: readable lines instead of JSON


def emit(**event):
    if PRINT:
        print_event(event)
        return
    sys.stdout.write(json.dumps(event, default=str) + "\n")
    sys.stdout.flush()


def print_event(event):
    kind = event.pop("event")
    if kind == "attach_frame":
        return
    if kind == "listening":
        text = "listening on 127.0.0.1:%s" % event["port"]
    else:
        details = ", ".join("%s=%s" % (k, v) for k, v in event.items() if v not in (None, [], {}))
        text = kind + (": " + details if details else "")
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


# The AMQP type of a decoded value: the library's wrapper classes first (they derive from the
# Python types that stand for long, double and string), then the plain Python types.
AMQP_TYPES = [
    (bool, "boolean"), (proton.ubyte, "ubyte"), (proton.ushort, "ushort"), (proton.uint, "uint"),
    (proton.ulong, "ulong"), (proton.byte, "byte"), (proton.short, "short"), (proton.int32, "int"),
    (proton.timestamp, "timestamp"), (proton.char, "char"), (proton.float32, "float"),
    (proton.decimal32, "decimal32"), (proton.decimal64, "decimal64"),
    (proton.decimal128, "decimal128"), (proton.symbol, "symbol"), (int, "long"),
    (float, "double"), (str, "string"), (bytes, "binary"), (uuid.UUID, "uuid"),
]


def amqp_type(value):
    for cls, name in AMQP_TYPES:
        if isinstance(value, cls):
            return name
    return type(value).__name__


def format_float32(value):
    # The shortest text that reads back as the same single-precision number.
    packed = struct.pack(">f", value)
    for digits in range(1, 10):
        text = "%.*g" % (digits, value)
        if struct.pack(">f", float(text)) == packed:
            return repr(float(text))  # plain notation for the usual magnitudes: 200.0, not 2e+02
    return repr(value)


def format_time(millis):
    moment = datetime.datetime.fromtimestamp(millis / 1000, tz=datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (millis % 1000)


def scalar_text(value):
    kind = amqp_type(value)
    if value is None:
        return "null"
    if kind == "boolean":
        return "%s true" % kind if value else "%s false" % kind
    if kind == "float":
        return "float " + format_float32(value)
    if kind == "timestamp":
        return "timestamp %s (%d)" % (format_time(int(value)), int(value))
    if kind in ("string", "symbol", "char"):
        return "%s %s" % (kind, json.dumps(str(value), ensure_ascii=False))
    if kind == "binary":
        return "binary " + value.hex()
    if isinstance(value, int):
        return "%s %d" % (kind, value)
    return "%s %s" % (kind, value)


def key_text(key):
    # String keys read as plain quoted names; keys of other types show their type.
    if amqp_type(key) == "string":
        return json.dumps(key, ensure_ascii=False)
    return scalar_text(key)


def value_lines(label, value, indent):
    """The lines that show one value with its AMQP type, nested values indented below it."""
    pad = "  " * indent
    if isinstance(value, dict):
        lines = ["%s%s: map of %d" % (pad, label, len(value))]
        for key, item in value.items():
            lines += value_lines(key_text(key), item, indent + 1)
        return lines
    if isinstance(value, (list, tuple)):
        lines = ["%s%s: list of %d" % (pad, label, len(value))]
        for i, item in enumerate(value):
            lines += value_lines("[%d]" % i, item, indent + 1)
        return lines
    if isinstance(value, proton.Array):
        lines = ["%s%s: array of %d" % (pad, label, len(value.elements))]
        for i, item in enumerate(value.elements):
            lines += value_lines("[%d]" % i, item, indent + 1)
        return lines
    if isinstance(value, proton.Described):
        return (["%s%s: described %s" % (pad, label, scalar_text(value.descriptor))] +
                value_lines("value", value.value, indent + 1))
    return ["%s%s: %s" % (pad, label, scalar_text(value))]


def body_section(msg):
    if isinstance(msg.body, (bytes, memoryview)):
        return "data"
    if msg.inferred and isinstance(msg.body, list):
        return "amqp-sequence"
    return "amqp-value"


def print_message(number, link, msg, outcome):
    ttl = "none" if msg.ttl is None else "%d" % round(msg.ttl * 1000)
    lines = ['message %d on link "%s" to target "%s"' % (number, link.name, link.remote_target.address),
             "  header: durable %s, priority %d, ttl %s" % (
                 str(bool(msg.durable)).lower(), msg.priority, ttl),
             "  properties:"]
    properties = [("message-id", msg.id), ("user-id", msg.user_id or None), ("to", msg.address),
                  ("subject", msg.subject), ("reply-to", msg.reply_to),
                  ("correlation-id", msg.correlation_id), ("content-type", msg.content_type),
                  ("content-encoding", msg.content_encoding), ("group-id", msg.group_id)]
    for name, value in properties:
        # The library gives an unset content type or encoding as the symbol "None".
        if value is not None and not (name.startswith("content-") and str(value) == "None"):
            lines += value_lines(name, value, 2)
    if msg.creation_time:
        lines += value_lines("creation-time", proton.timestamp(round(msg.creation_time * 1000)), 2)
    lines.append("  application properties:")
    for key, value in (msg.properties or {}).items():
        lines += value_lines(str(key), value, 2)
    lines += value_lines("body (%s)" % body_section(msg), msg.body, 1)
    lines.append("  outcome: " + outcome)
    sys.stdout.write("\n".join(lines) + "\n")
    sys.stdout.flush()


def terminus_capabilities(terminus):
    data = terminus.capabilities
    data.rewind()
    caps = []
    if data.next() is None:
        return caps
    value = data.get_object()
    if isinstance(value, (list, tuple)):
        caps.extend(str(v) for v in value)
    elif hasattr(value, "elements"):  # an AMQP array
        caps.extend(str(v) for v in value.elements)
    else:
        caps.append(str(value))
    return caps


def trace_attach(transport, text):
    if "<- @attach" in text:
        emit(event="attach_frame", text=text)


def type_name(value):
    return type(value).__name__


CREDIT = 1000  # what a receiving link is topped up to while credit is granted


class Peer(MessagingHandler):
    def __init__(self, args):
        # Credit is granted by hand (top_up), so that it can be withheld.
        super().__init__(prefetch=0, auto_accept=False, auto_settle=False)
        self.args = args
        self.mode = "accept"
        self.links = "accept"
        self.credit = "grant"
        self.connections = []
        self.refused = set()
        self.injector = EventInjector()
        self.received = 0

    def on_start(self, event):
        self.container = event.container
        event.container.selectable(self.injector)
        ssl = None
        if self.args.tls:
            ssl = SSLDomain(SSLDomain.MODE_SERVER)
            ssl.set_credentials(self.args.tls[0], self.args.tls[1], None)
        fronted = self.args.sasl == "plain" or self.args.relay
        front_port = self.args.port if fronted else 0
        listen_port = 0 if fronted else self.args.port
        acceptor = event.container.listen("127.0.0.1:%d" % listen_port, ssl_domain=ssl)
        port = acceptor._selectable._delegate.getsockname()[1]
        if self.args.sasl == "plain":
            port = start_plain_front(port, front_port)
        elif self.args.relay:
            port = start_relay(port, front_port)
        emit(event="listening", port=port)

    def on_connection_bound(self, event):
        # The library drops a source without address when decoding an attach, so incoming
        # attach frames are reported as text too.
        event.transport.trace(Transport.TRACE_FRM)
        event.transport.tracer = trace_attach
        if self.args.sasl == "anonymous":
            event.transport.sasl().allowed_mechs("ANONYMOUS")

    def on_connection_opened(self, event):
        conn = event.connection
        self.connections.append(conn)
        sasl = event.transport.sasl() if self.args.sasl == "anonymous" else None
        emit(event="connection", container_id=conn.remote_container,
             hostname=conn.remote_hostname, sasl_mech=sasl.mech if sasl else None,
             tls=bool(self.args.tls))

    def on_link_opening(self, event):
        link = event.link
        if self.links == "end-session":
            # Some brokers refuse an attach by ending the whole session.
            link.session.condition = Condition("amqp:unauthorized-access", "session refused")
            link.session.close()
            emit(event="refused", name=link.name)
            return
        if self.links == "no-target":
            # Attach without a target and never detach: a refusal without its reason.
            link.source.copy(link.remote_source)
            emit(event="refused", name=link.name)
            return
        if self.links == "refuse":
            # Attach without a target, then detach with the reason (on_link_local_open): how
            # brokers refuse.
            link.source.copy(link.remote_source)
            self.refused.add(link.name)
            return
        link.source.copy(link.remote_source)
        link.target.copy(link.remote_target)
        emit(event="attach", name=link.name, target=link.remote_target.address,
             capabilities=terminus_capabilities(link.remote_target),
             target_durability=link.remote_target.durability)

    def top_up(self, link):
        if self.credit == "grant" and link.is_receiver and link.credit < CREDIT // 2:
            link.flow(CREDIT - link.credit)

    def receiving_links(self):
        for conn in self.connections:
            link = conn.link_head(0)
            while link:
                if link.is_receiver and not link.state & proton.Endpoint.LOCAL_CLOSED:
                    yield link
                link = link.next(0)

    def on_link_local_open(self, event):
        link = event.link
        if link.name in self.refused:
            self.refused.discard(link.name)
            link.condition = Condition("amqp:not-found", "no such address")
            link.close()
            emit(event="refused", name=link.name)
            return
        self.top_up(link)

    def on_link_closing(self, event):
        emit(event="detach", name=event.link.name)

    def on_message(self, event):
        msg, delivery = event.message, event.delivery
        self.received += 1
        annotations = {str(k): v for k, v in (msg.annotations or {}).items()}
        body = msg.body
        if PRINT:
            print_message(self.received, event.link, msg, self.mode)
        else:
            sequence = (msg.properties or {}).get("sequence")
            emit(event="message", link=event.link.name, subject=msg.subject, sequence=sequence,
                 correlation_id=msg.correlation_id, annotations=annotations,
                 body_type=type_name(body), mode=self.mode)
        if self.mode == "accept":
            delivery.update(Delivery.ACCEPTED)
        elif self.mode == "reject":
            delivery.local.condition = Condition("amqp:precondition-failed", "test rejection")
            delivery.update(Delivery.REJECTED)
        elif self.mode == "release":
            delivery.update(Delivery.RELEASED)
        elif self.mode == "modify":
            delivery.update(Delivery.MODIFIED)
        elif self.mode == "drop":
            self.drop(event.connection)
            return
        if self.mode != "ignore":
            delivery.settle()
        self.top_up(event.link)

    def drop(self, conn):
        transport = conn.transport
        if transport is not None:
            transport.close_tail()
            transport.close_head()

    def on_command(self, event):
        words = event.subject.split()
        if not words:
            return
        if words[0] == "mode":
            self.mode = words[1]
        elif words[0] == "links":
            self.links = words[1]
        elif words[0] == "credit":
            self.credit = words[1]
            for link in self.receiving_links():
                self.top_up(link)
        elif words[0] == "detach":
            for link in list(self.receiving_links()):
                link.condition = Condition("amqp:link:detach-forced", "test detach")
                link.close()
        elif words[0] == "drop":
            for conn in self.connections:
                self.drop(conn)
            self.connections = []
        elif words[0] == "silent":
            RELAY.silence()
        elif words[0] == "quit":
            self.injector.close()
            self.container.stop()
            return
        emit(event="done", command=event.subject)

    def on_transport_error(self, event):
        emit(event="transport_error", error=str(event.transport.condition))

    def on_connection_closing(self, event):
        emit(event="closed")


def read_frame(sock):
    head = recv_exact(sock, 8)
    size, doff = struct.unpack(">IB", head[:5])
    rest = recv_exact(sock, size - 8)
    return rest[doff * 4 - 8:]


def recv_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise EOFError("peer went away")
        buf += chunk
    return buf


def sasl_frame(descriptor, fill):
    data = Data()
    data.put_described()
    data.enter()
    data.put_ulong(descriptor)
    data.put_list()
    data.enter()
    fill(data)
    data.exit()
    data.exit()
    body = data.encode()
    return struct.pack(">IBBH", 8 + len(body), 2, 1, 0) + body


def mechanisms(data):
    data.put_array(False, Data.SYMBOL)
    data.enter()
    data.put_symbol(symbol("PLAIN"))
    data.exit()


def handle_plain(client, backend_port):
    try:
        if recv_exact(client, 8) != SASL_HEADER:
            emit(event="sasl", error="no SASL header")
            return
        client.sendall(SASL_HEADER + sasl_frame(0x40, mechanisms))
        data = Data()
        data.decode(read_frame(client))
        init = data.get_object().value
        mech, response = str(init[0]), bytes(init[1] or b"")
        parts = response.split(b"\x00")
        user = parts[1].decode() if len(parts) > 2 else ""
        password = parts[2].decode() if len(parts) > 2 else ""
        emit(event="sasl", mech=mech, user=user, password=password)
        client.sendall(sasl_frame(0x44, lambda d: d.put_ubyte(0)))
        backend = socket.create_connection(("127.0.0.1", backend_port))
    except (OSError, EOFError) as err:
        emit(event="sasl", error=str(err))
        client.close()
        return
    pipe_both(client, backend)


def pipe_both(a, b, frozen=None):
    """Pumps bytes both ways until either side ends; once frozen is set, both sockets stay open
    and nothing more is read or sent, until the end."""
    frozen = frozen or threading.Event()

    def pump(src, dst):
        try:
            while not frozen.is_set():
                chunk = src.recv(65536)
                if not chunk or frozen.is_set():
                    break
                dst.sendall(chunk)
        except OSError:
            pass
        if frozen.is_set():
            threading.Event().wait()
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    threading.Thread(target=pump, args=(a, b), daemon=True).start()
    threading.Thread(target=pump, args=(b, a), daemon=True).start()


class Relay:
    """The pairs of relayed sockets; silence freezes every pair open now."""

    def __init__(self):
        self.lock = threading.Lock()
        self.pairs = []  # [(client, backend, frozen event)]

    def add(self, client, backend):
        frozen = threading.Event()
        with self.lock:
            self.pairs.append((client, backend, frozen))
        return frozen

    def silence(self):
        with self.lock:
            for _, _, frozen in self.pairs:
                frozen.set()
            self.pairs = []


RELAY = Relay()


def relay_to(client, backend_port):
    try:
        backend = socket.create_connection(("127.0.0.1", backend_port))
    except OSError:
        client.close()
        return
    for s in (client, backend):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pipe_both(client, backend, RELAY.add(client, backend))


def start_front(port, handle):
    """Listens on 127.0.0.1:port (0: any free port) and hands each client to handle, on a
    thread of its own; gives the port."""
    front = socket.socket()
    front.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    front.bind(("127.0.0.1", port))
    front.listen(64)

    def accept_loop():
        while True:
            client, _ = front.accept()
            threading.Thread(target=handle, args=(client,), daemon=True).start()
    threading.Thread(target=accept_loop, daemon=True).start()
    return front.getsockname()[1]


def start_relay(backend_port, port=0):
    return start_front(port, lambda client: relay_to(client, backend_port))


def start_plain_front(backend_port, port=0):
    return start_front(port, lambda client: handle_plain(client, backend_port))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sasl", choices=["none", "anonymous", "plain"], default="none")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--print", action="store_true")
    parser.add_argument("--relay", action="store_true")
    args = parser.parse_args()
    global PRINT
    PRINT = args.print
    peer = Peer(args)
    container = Container(peer)

    def read_commands():
        for line in sys.stdin:
            peer.injector.trigger(ApplicationEvent("command", subject=line.strip()))
        peer.injector.trigger(ApplicationEvent("command", subject="quit"))
    threading.Thread(target=read_commands, daemon=True).start()
    container.run()


if __name__ == "__main__":
    main()
