// The vehicle history page: a chassis search, the vehicle's model and warranty start, and its
// parts grid of labels. A visitor without a log-in is sent to the reception page.
using System;
using System.Web.UI.WebControls;

namespace Portal
{
    public class HistoryPage : SitePage
    {
        protected Literal litStage;
        protected TextBox txtChassis;
        protected Button Button1, btnPart;
        protected Panel pnlVehicle;
        protected Label lblModel, lblGaranty;
        protected GridView grdParts;
        string stage = "hist_search";

        protected void Page_Load(object sender, EventArgs e)
        {
            if (!Settings.LoggedIn(Request)) {
                Response.Redirect("/admin/WorkShop/TabletReception/IndexReception.aspx", false);
                Context.ApplicationInstance.CompleteRequest();
            }
        }

        protected void Search_Click(object sender, EventArgs e)
        {
            pnlVehicle.Visible = true;
            lblModel.Text = Settings.Model;
            lblGaranty.Text = Settings.Warranty;
            grdParts.Visible = false;
            stage = "hist_vehicle";
        }

        protected void Parts_Click(object sender, EventArgs e)
        {
            grdParts.DataSource = Settings.History;
            grdParts.DataBind();
            grdParts.Visible = true;
            stage = "hist_parts";
        }

        protected override void OnPreRender(EventArgs e)
        {
            base.OnPreRender(e);
            if (pnlVehicle.Visible && stage == "hist_search") stage = grdParts.Visible ? "hist_parts" : "hist_vehicle";
            litStage.Text = "<input type=\"hidden\" name=\"__STAGE\" value=\"" + stage + "\" />";
        }
    }
}
