// The loopback HTTP listener inside the site's application domain: each request is parsed
// here and handed to the ASP.NET runtime; "/__test/..." requests are the tests' own (the
// site's switches and the record of posts) and never reach the site.
using System;
using System.Collections.Generic;
using System.Collections.Specialized;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Text;
using System.Threading;
using System.Web;
using System.Web.Hosting;

namespace Portal
{
    public class Host : MarshalByRefObject
    {
        TcpListener listener;
        volatile bool stopping;

        public override object InitializeLifetimeService() { return null; }

        public int Start()
        {
            listener = new TcpListener(IPAddress.Loopback, 0);
            listener.Start(64);
            var t = new Thread(AcceptLoop) { IsBackground = true, Name = "accept" };
            t.Start();
            return ((IPEndPoint)listener.LocalEndpoint).Port;
        }

        public void Stop()
        {
            stopping = true;
            try { listener.Stop(); } catch (Exception) { }
        }

        void AcceptLoop()
        {
            while (!stopping) {
                TcpClient client;
                try { client = listener.AcceptTcpClient(); } catch (Exception) { return; }
                ThreadPool.QueueUserWorkItem(_ => Serve(client));
            }
        }

        static string ReadLine(Stream s)
        {
            var sb = new StringBuilder();
            int b;
            while ((b = s.ReadByte()) >= 0) {
                if (b == '\n') break;
                if (b != '\r') sb.Append((char)b);
            }
            if (b < 0 && sb.Length == 0) return null;
            return sb.ToString();
        }

        void Serve(TcpClient client)
        {
            using (client) {
                client.NoDelay = true;
                var stream = client.GetStream();
                try {
                    while (!stopping) {
                        var req = ReadRequest(stream);
                        if (req == null) return;
                        bool keep = !string.Equals(req.Header("Connection"), "close", StringComparison.OrdinalIgnoreCase);
                        byte[] answer = req.Path.StartsWith("/__test/") ? TestControl.Answer(req) : RunPage(req);
                        stream.Write(answer, 0, answer.Length);
                        stream.Flush();
                        if (!keep) return;
                    }
                } catch (IOException) {
                } catch (SocketException) {
                } catch (ObjectDisposedException) {
                }
            }
        }

        static RawRequest ReadRequest(Stream s)
        {
            string line = ReadLine(s);
            if (line == null) return null;
            while (line.Length == 0) {
                line = ReadLine(s);
                if (line == null) return null;
            }
            var parts = line.Split(' ');
            if (parts.Length < 3) return null;
            var req = new RawRequest { Verb = parts[0], RawUrl = parts[1], Version = parts[2] };
            int q = req.RawUrl.IndexOf('?');
            req.Path = q < 0 ? req.RawUrl : req.RawUrl.Substring(0, q);
            req.Query = q < 0 ? "" : req.RawUrl.Substring(q + 1);
            string h;
            while (!string.IsNullOrEmpty(h = ReadLine(s))) {
                int c = h.IndexOf(':');
                if (c > 0) req.Headers.Add(new KeyValuePair<string, string>(h.Substring(0, c).Trim(), h.Substring(c + 1).Trim()));
            }
            int length;
            if (int.TryParse(req.Header("Content-Length"), out length) && length > 0) {
                req.Body = new byte[length];
                int got = 0;
                while (got < length) {
                    int n = s.Read(req.Body, got, length - got);
                    if (n <= 0) return null;
                    got += n;
                }
            }
            return req;
        }

        static byte[] RunPage(RawRequest req)
        {
            if (req.Verb == "POST") Record.Add(req);
            int delay = Settings.StageDelay(req);
            if (delay > 0) Thread.Sleep(delay);
            var wr = new WorkerRequest(req);
            try {
                HttpRuntime.ProcessRequest(wr);
                wr.Done.Wait(TimeSpan.FromSeconds(120));
            } catch (Exception e) {
                Console.Error.WriteLine("portal host: " + e);
                return Encoding.ASCII.GetBytes("HTTP/1.1 500 Host Error\r\nContent-Length: 0\r\n\r\n");
            }
            return wr.Answer();
        }
    }

    public class RawRequest
    {
        public string Verb, RawUrl, Path, Query, Version;
        public List<KeyValuePair<string, string>> Headers = new List<KeyValuePair<string, string>>();
        public byte[] Body = new byte[0];

        public string Header(string name)
        {
            foreach (var kv in Headers)
                if (string.Equals(kv.Key, name, StringComparison.OrdinalIgnoreCase)) return kv.Value;
            return null;
        }
    }

    // One request as the ASP.NET runtime sees it; the answer is kept whole and sent at its end.
    class WorkerRequest : SimpleWorkerRequest
    {
        readonly RawRequest req;
        public readonly ManualResetEventSlim Done = new ManualResetEventSlim(false);
        int status = 200;
        string statusText = "OK";
        readonly List<KeyValuePair<string, string>> headers = new List<KeyValuePair<string, string>>();
        readonly MemoryStream body = new MemoryStream();

        public WorkerRequest(RawRequest r)
            : base("/", HttpRuntime.AppDomainAppPath, r.Path.TrimStart('/'), r.Query, TextWriter.Null)
        {
            req = r;
        }

        public override string GetHttpVerbName() { return req.Verb; }
        public override string GetHttpVersion() { return "HTTP/1.1"; }
        public override string GetRawUrl() { return req.RawUrl; }
        public override string GetQueryString() { return req.Query; }
        public override string GetUriPath() { return req.Path; }
        public override string GetRemoteAddress() { return "127.0.0.1"; }
        public override int GetRemotePort() { return 0; }
        public override string GetLocalAddress() { return "127.0.0.1"; }
        public override string GetServerName() { return "127.0.0.1"; }
        public override string GetAppPath() { return "/"; }
        public override string GetAppPathTranslated() { return Root; }
        public override string GetFilePath() { return req.Path; }
        public override string GetFilePathTranslated() { return MapPath(req.Path); }
        public override string GetPathInfo() { return ""; }

        static string Root { get { return HttpRuntime.AppDomainAppPath; } }

        public override string MapPath(string virtualPath)
        {
            string rel = (virtualPath ?? "/").TrimStart('/').Replace('/', Path.DirectorySeparatorChar);
            return Path.Combine(Root, rel);
        }

        public override string GetKnownRequestHeader(int index)
        {
            return req.Header(GetKnownRequestHeaderName(index));
        }

        public override string GetUnknownRequestHeader(string name) { return req.Header(name); }

        public override string[][] GetUnknownRequestHeaders()
        {
            var list = new List<string[]>();
            foreach (var kv in req.Headers)
                if (GetKnownRequestHeaderIndex(kv.Key) < 0) list.Add(new[] { kv.Key, kv.Value });
            return list.ToArray();
        }

        public override byte[] GetPreloadedEntityBody() { return req.Body; }
        public override bool IsEntireEntityBodyIsPreloaded() { return true; }
        public override int ReadEntityBody(byte[] buffer, int size) { return 0; }

        public override void SendStatus(int statusCode, string statusDescription)
        {
            status = statusCode;
            statusText = statusDescription;
        }

        public override void SendKnownResponseHeader(int index, string value)
        {
            SendUnknownResponseHeader(GetKnownResponseHeaderName(index), value);
        }

        public override void SendUnknownResponseHeader(string name, string value)
        {
            if (string.Equals(name, "Content-Length", StringComparison.OrdinalIgnoreCase)) return;
            if (string.Equals(name, "Connection", StringComparison.OrdinalIgnoreCase)) return;
            if (string.Equals(name, "Transfer-Encoding", StringComparison.OrdinalIgnoreCase)) return;
            headers.Add(new KeyValuePair<string, string>(name, value));
        }

        public override void SendResponseFromMemory(byte[] data, int length) { body.Write(data, 0, length); }

        public override void SendResponseFromFile(string filename, long offset, long length)
        {
            using (var f = File.OpenRead(filename)) {
                f.Seek(offset, SeekOrigin.Begin);
                var buf = new byte[length < 0 ? f.Length - offset : length];
                int n = f.Read(buf, 0, buf.Length);
                body.Write(buf, 0, n);
            }
        }

        public override void SendResponseFromFile(IntPtr handle, long offset, long length)
        {
            throw new NotSupportedException();
        }

        public override void FlushResponse(bool finalFlush) { }
        public override void EndOfRequest() { Done.Set(); }
        public override void CloseConnection() { }

        public byte[] Answer()
        {
            var sb = new StringBuilder();
            sb.Append("HTTP/1.1 ").Append(status).Append(' ').Append(statusText).Append("\r\n");
            foreach (var kv in headers) sb.Append(kv.Key).Append(": ").Append(kv.Value).Append("\r\n");
            sb.Append("Content-Length: ").Append(body.Length).Append("\r\n\r\n");
            var head = Encoding.UTF8.GetBytes(sb.ToString());
            var all = new byte[head.Length + body.Length];
            Buffer.BlockCopy(head, 0, all, 0, head.Length);
            Buffer.BlockCopy(body.GetBuffer(), 0, all, head.Length, (int)body.Length);
            return all;
        }
    }

    // Every POST that reached the site, in order: its path, when it came (ms since the epoch)
    // and its body as sent.
    public static class Record
    {
        static readonly List<string> lines = new List<string>();

        public static void Add(RawRequest req)
        {
            string body = Encoding.ASCII.GetString(req.Body).Replace("\r", "").Replace("\n", "");
            long ms = (long)(DateTime.UtcNow - new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc)).TotalMilliseconds;
            lock (lines) lines.Add(req.Path + "\t" + ms + "\t" + body);
        }

        public static string All()
        {
            lock (lines) return string.Join("\n", lines.ToArray());
        }

        public static void Clear()
        {
            lock (lines) lines.Clear();
        }
    }

    // The tests' requests: GET /__test/set?name=value&... sets switches; /__test/posts gives
    // the record, one post a line; /__test/clear empties it; /__test/history sets the parts grid.
    static class TestControl
    {
        public static byte[] Answer(RawRequest req)
        {
            string text = "ok";
            var q = HttpUtility.ParseQueryString(req.Query, Encoding.UTF8);
            try {
                switch (req.Path) {
                    case "/__test/set":
                        foreach (string key in q.AllKeys) Settings.Set(key, q[key]);
                        break;
                    case "/__test/history":
                        Settings.SetHistory(q["model"] ?? "", q["warranty"] ?? "", q.GetValues("row") ?? new string[0]);
                        break;
                    case "/__test/posts":
                        text = Record.All();
                        break;
                    case "/__test/clear":
                        Record.Clear();
                        break;
                    case "/__test/person":
                        text = Settings.TakePersonCue() ? "go" : "wait";
                        break;
                    case "/__test/confirm":
                        Settings.Confirmations++;
                        break;
                    case "/__test/get":
                        text = Settings.Get(q["name"]);
                        break;
                    default:
                        return Plain(404, "no such control");
                }
            } catch (Exception e) {
                return Plain(400, e.Message);
            }
            return Plain(200, text);
        }

        static byte[] Plain(int status, string text)
        {
            var body = Encoding.UTF8.GetBytes(text);
            var head = Encoding.ASCII.GetBytes("HTTP/1.1 " + status + " X\r\nContent-Type: text/plain; charset=utf-8\r\n" +
                                               "Cache-Control: no-store\r\nContent-Length: " + body.Length + "\r\n\r\n");
            var all = new byte[head.Length + body.Length];
            Buffer.BlockCopy(head, 0, all, 0, head.Length);
            Buffer.BlockCopy(body, 0, all, head.Length, body.Length);
            return all;
        }
    }
}
