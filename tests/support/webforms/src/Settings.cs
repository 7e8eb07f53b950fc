// The site's switches, set by the tests through /__test/set (see Host.cs).
using System;
using System.Collections.Generic;
using System.Text;
using System.Web;

namespace Portal
{
    public class HistoryRow
    {
        public string[] Cells = new string[9];  // code, km, date, logistic, supplier, part, price, qty, warranty
        public string ReceptionCode { get { return Cells[0]; } }
        public string Km { get { return Cells[1]; } }
        public string Date { get { return Cells[2]; } }
        public string LogisticCode { get { return Cells[3]; } }
        public string Supplier { get { return Cells[4]; } }
        public string PartName { get { return Cells[5]; } }
        public string Price { get { return Cells[6]; } }
        public string Quantity { get { return Cells[7]; } }
        public string Warranty { get { return Cells[8]; } }
    }

    public static class Settings
    {
        static readonly object gate = new object();

        // Partial rendering: the wizard and the history page inside an UpdatePanel.
        public static volatile bool Partial;
        // AutoPostBack on the chassis box and on the final form's repair-kind list.
        public static volatile bool AutoPostBack = true;
        // The list (its id) that the final form's AutoPostBack sets back to "0", and how often
        // (-1: every time).
        public static string ResetList = "";
        public static int ResetTimes;
        // An option of the repair-kind list that only the page's script adds (the server never
        // rendered it, so event validation refuses it).
        public static string ClientOnlyRepairKind = "";
        public static volatile bool LoginRequired = true;
        public static string User = "robot-user", Password = "robot-pass";
        // The person at the log-in: "" waits for a cue (/__test/set?person=1), else the captcha
        // this stand-in types once both fields are filled.
        public static string CaptchaStandIn = "";
        static bool personCue;
        public static string[] Vins = { "NAAP41FE9KJ123456" };
        public static string Heading = "ثبت شد", Paragraph = "کد پیگیری: 1234567";
        public static string Model = "تارا اتوماتیک", Warranty = "1402/03/15";
        public static List<HistoryRow> History = new List<HistoryRow>();
        // A POST from this stage is held this long before the site answers it.
        static readonly Dictionary<string, int> stageDelays = new Dictionary<string, int>();
        public static int Logins, Confirmations;
        static readonly HashSet<string> tokens = new HashSet<string>();

        public static void Set(string key, string value)
        {
            lock (gate) {
                switch (key) {
                    case "partial": Partial = value == "1"; break;
                    case "autopostback": AutoPostBack = value == "1"; break;
                    case "reset_list": ResetList = value; break;
                    case "reset_times": ResetTimes = int.Parse(value); break;
                    case "client_only_repair_kind": ClientOnlyRepairKind = value; break;
                    case "login_required": LoginRequired = value == "1"; break;
                    case "user": User = value; break;
                    case "password": Password = value; break;
                    case "captcha": CaptchaStandIn = value; break;
                    case "person": personCue = value == "1"; break;
                    case "vins": Vins = value.Split(new[] { ',' }, StringSplitOptions.RemoveEmptyEntries); break;
                    case "heading": Heading = value; break;
                    case "paragraph": Paragraph = value; break;
                    case "logout": tokens.Clear(); break;
                    case "counts": Logins = Confirmations = int.Parse(value); break;
                    default:
                        if (key.StartsWith("delay_")) {
                            stageDelays[key.Substring(6)] = int.Parse(value);
                            break;
                        }
                        throw new ArgumentException("unknown switch " + key);
                }
            }
        }

        public static string Get(string key)
        {
            lock (gate) {
                switch (key) {
                    case "logins": return Logins.ToString();
                    case "confirmations": return Confirmations.ToString();
                    default: throw new ArgumentException("unknown value " + key);
                }
            }
        }

        public static void SetHistory(string model, string warranty, string[] rows)
        {
            var list = new List<HistoryRow>();
            foreach (var r in rows) {
                var row = new HistoryRow();
                var cells = r.Split('|');
                for (int i = 0; i < 9; i++) row.Cells[i] = i < cells.Length ? cells[i] : "";
                list.Add(row);
            }
            lock (gate) {
                Model = model;
                Warranty = warranty;
                History = list;
            }
        }

        public static bool TakePersonCue()
        {
            lock (gate) {
                bool cue = personCue;
                personCue = false;
                return cue;
            }
        }

        // True when the list is to be set back on this AutoPostBack (counts the resets down).
        public static bool TakeReset(string list)
        {
            lock (gate) {
                if (ResetList != list || ResetTimes == 0) return false;
                if (ResetTimes > 0) ResetTimes--;
                return true;
            }
        }

        public static string NewLogin()
        {
            lock (gate) {
                Logins++;
                string token = Guid.NewGuid().ToString("N");
                tokens.Add(token);
                return token;
            }
        }

        public static bool LoggedIn(HttpRequest request)
        {
            if (!LoginRequired) return true;
            var c = request.Cookies[".ASPXAUTH"];
            lock (gate) return c != null && tokens.Contains(c.Value);
        }

        public static int StageDelay(RawRequest req)
        {
            string body = Encoding.ASCII.GetString(req.Body);
            var form = HttpUtility.ParseQueryString(body, Encoding.UTF8);
            string stage = form["__STAGE"] ?? "";
            lock (gate) {
                int ms;
                return stageDelays.TryGetValue(stage, out ms) ? ms : 0;
            }
        }
    }
}
