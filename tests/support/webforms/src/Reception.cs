// The reception wizard page: the log-in, then one view per stage of the wizard, each stage
// left by a postback (a full one, or an asynchronous one when partial rendering is on).
using System;
using System.Collections.Generic;
using System.Text;
using System.Web;
using System.Web.UI;
using System.Web.UI.WebControls;

namespace Portal
{
    public class ReceptionPage : SitePage
    {
        protected Panel pnlLogin;
        protected UserControl Login1;
        protected Literal litStandIn, litStage, litClientOption, litAlert;
        protected UpdatePanel UpdatePanel1;
        protected MultiView mvWizard;
        protected View vChassis, vBasic, vDefects, vLights, vStatements, vSignature, vFinal, vResult;
        protected TextBox txtShomareShasi, txtAvarande, txtMobile, txtHeram, txtKiloometr, txtHour, txtMablagh, txtTozihat;
        protected Button Button2, Button1, btnSabtAvalie, btnFinish;
        protected Label lblChassisNote, lblRepairNote;
        protected GridView GrdChassis;
        protected RadioButton ckServiceadi, ckAvalie, ckAadi, ckTasadofi, ckEmdad;
        protected DropDownList DDL_VaziatSookht, DDL_VaziatCharkhha, DDL_KindOfRep, DDL_TurnType, DDL_Sex, DDL_Education, DDL_Age;

        static readonly string[][] Lists = {
            new[] { "DDL_VaziatSookht", "1", "2", "3", "4" },
            new[] { "DDL_VaziatCharkhha", "1", "2", "3", "4" },
            new[] { "DDL_KindOfRep", "41631", "41632", "41633", "41634", "41989", "41990" },
            new[] { "DDL_TurnType", "52", "53", "54", "99", "102", "103" },
            new[] { "DDL_Sex", "40", "41" },
            new[] { "DDL_Education", "46", "47", "48", "49", "50", "51" },
            new[] { "DDL_Age", "42", "43", "44", "45" },
        };

        protected override void OnInit(EventArgs e)
        {
            base.OnInit(e);
            ((Button)Login1.FindControl("btnLogin")).Click += Login_Click;
            // The lists are filled once; later requests restore them from the view state.
            foreach (var list in Lists) {
                var ddl = (DropDownList)mvWizard.FindControl(list[0]);
                if (ddl.Items.Count > 0) continue;
                ddl.Items.Add(new ListItem("--", "0"));
                for (int i = 1; i < list.Length; i++)
                    if (!(list[0] == "DDL_KindOfRep" && list[i] == Settings.ClientOnlyRepairKind))
                        ddl.Items.Add(new ListItem(list[i], list[i]));
            }
            txtShomareShasi.AutoPostBack = Settings.AutoPostBack;
            DDL_KindOfRep.AutoPostBack = Settings.AutoPostBack;
        }

        protected void Page_Load(object sender, EventArgs e)
        {
            bool logged = Settings.LoggedIn(Request);
            pnlLogin.Visible = !logged;
            UpdatePanel1.Visible = logged;
            if (!logged) {
                string captcha = Settings.CaptchaStandIn;
                litStandIn.Text = StandInScript(captcha);
                return;
            }
            if (!IsPostBack) return;
            // The plain buttons of the wizard (not server controls) post their names.
            if (Request.Form["btnErsal"] != null) {
                if (mvWizard.GetActiveView() == vDefects) mvWizard.SetActiveView(vLights);
                else if (mvWizard.GetActiveView() == vSignature) mvWizard.SetActiveView(vFinal);
            } else if (Request.Form["btnSendEzhar"] != null && mvWizard.GetActiveView() == vStatements) {
                mvWizard.SetActiveView(vSignature);
            }
        }

        string StandInScript(string captcha)
        {
            string u = "ctl00_ContentPlaceHolder1_Login1_txtUserID", p = "ctl00_ContentPlaceHolder1_Login1_txtPassword";
            string when = captcha == ""
                ? "let r;try{r=await(await fetch('/__test/person')).text();}catch(e){return;}if(r!=='go')return;"
                : "const u=document.getElementById('" + u + "'),p=document.getElementById('" + p + "');" +
                  "if(!u||!p||!u.value||!p.value)return;";
            return "<script>(function(){const t=setInterval(async function(){" + when +
                   "clearInterval(t);document.getElementById('ctl00_ContentPlaceHolder1_Login1_txtCaptcha').value='" +
                   (captcha == "" ? "4711" : HttpUtility.JavaScriptStringEncode(captcha)) +
                   "';document.getElementById('ctl00_ContentPlaceHolder1_Login1_btnLogin').click();},100);})();</script>";
        }

        void Login_Click(object sender, EventArgs e)
        {
            string user = ((TextBox)Login1.FindControl("txtUserID")).Text;
            string pass = ((TextBox)Login1.FindControl("txtPassword")).Text;
            string captcha = ((TextBox)Login1.FindControl("txtCaptcha")).Text;
            if (user == Settings.User && pass == Settings.Password && captcha != "") {
                var cookie = new HttpCookie(".ASPXAUTH", Settings.NewLogin()) { HttpOnly = true, Path = "/" };
                Response.Cookies.Add(cookie);
                Response.Redirect(Request.Path, false);
                Context.ApplicationInstance.CompleteRequest();
                return;
            }
            ((Label)Login1.FindControl("lblMessage")).Text = "نام کاربری یا رمز عبور یا کد امنیتی اشتباه است";
        }

        protected void Chassis_Changed(object sender, EventArgs e)
        {
            lblChassisNote.Text = "شماره شاسی: " + HttpUtility.HtmlEncode(txtShomareShasi.Text.Trim().ToUpperInvariant());
        }

        protected void Search_Click(object sender, EventArgs e)
        {
            string vin = txtShomareShasi.Text.Trim();
            bool known = Array.IndexOf(Settings.Vins, vin) >= 0;
            GrdChassis.DataSource = known ? new[] { new { Vin = vin } } : new object[0];
            GrdChassis.DataBind();
            GrdChassis.Visible = true;
        }

        protected void Grid_RowCommand(object sender, GridViewCommandEventArgs e)
        {
            if (e.CommandName == "Pick") mvWizard.SetActiveView(vBasic);
        }

        protected void Basic_Click(object sender, EventArgs e) { mvWizard.SetActiveView(vDefects); }
        protected void Lights_Click(object sender, EventArgs e) { mvWizard.SetActiveView(vStatements); }

        protected void RepairKind_Changed(object sender, EventArgs e)
        {
            lblRepairNote.Text = "نوع تعمیر: " + DDL_KindOfRep.SelectedItem.Text;
            string reset = Settings.ResetList;
            if (reset != "" && Settings.TakeReset(reset)) {
                var ddl = (DropDownList)mvWizard.FindControl(reset);
                ddl.ClearSelection();
                ddl.SelectedIndex = 0;
            }
        }

        protected void Finish_Click(object sender, EventArgs e)
        {
            mvWizard.SetActiveView(vResult);
            string confirm = "onclick=\"fetch('/__test/confirm');this.closest('div').style.display='none'\"";
            litAlert.Text = "<div class=\"sweet-alert showSweetAlert visible\"><h2>" + HttpUtility.HtmlEncode(Settings.Heading) +
                            "</h2><p>" + HttpUtility.HtmlEncode(Settings.Paragraph) + "</p><button class=\"confirm\" type=\"button\" " +
                            confirm + ">OK</button></div>";
        }

        protected override void OnPreRender(EventArgs e)
        {
            base.OnPreRender(e);
            var view = mvWizard.GetActiveView();
            string stage = view == vChassis ? "chassis" : view == vBasic ? "basic" : view == vDefects ? "defects" :
                           view == vLights ? "lights" : view == vStatements ? "statements" :
                           view == vSignature ? "signature" : view == vFinal ? "final" : "result";
            litStage.Text = "<input type=\"hidden\" name=\"__STAGE\" value=\"" + stage + "\" />";
            // Page scripts that must run after every render of the panel, full or partial.
            if (view == vBasic)
                ScriptManager.RegisterStartupScript(UpdatePanel1, typeof(ReceptionPage), "kmKeys",
                    "document.getElementById('ctl00_ContentPlaceHolder1_txtKiloometr').addEventListener('keydown'," +
                    "function(e){document.getElementById('kmKeys').value+=e.key+' ';});", true);
            string extra = Settings.ClientOnlyRepairKind;
            if (view == vFinal && extra != "" && DDL_KindOfRep.Items.FindByValue(extra) == null)
                ScriptManager.RegisterStartupScript(UpdatePanel1, typeof(ReceptionPage), "extraKind",
                    "(function(){var l=document.getElementById('ctl00_ContentPlaceHolder1_DDL_KindOfRep');" +
                    "if(l.querySelector('option[value=\"" + extra + "\"]'))return;var o=document.createElement('option');" +
                    "o.value='" + extra + "';o.text='" + extra + "';l.appendChild(o);})();", true);
        }
    }
}
