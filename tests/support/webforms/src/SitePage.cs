// What every page of the site shares: partial rendering by the site's switch, and the
// radio-button groups registered for event validation with no value (Mono validates a group
// none of whose buttons was posted as the pair (group, null)).
using System;
using System.Web.UI;
using System.Web.UI.WebControls;

namespace Portal
{
    public class SitePage : Page
    {
        protected override void OnPreInit(EventArgs e)
        {
            base.OnPreInit(e);
            var sm = (ScriptManager)Master.FindControl("ScriptManager1");
            sm.EnablePartialRendering = Settings.Partial;
        }

        protected override void Render(HtmlTextWriter writer)
        {
            RegisterGroups(this);
            base.Render(writer);
        }

        void RegisterGroups(Control c)
        {
            var rb = c as RadioButton;
            if (rb != null && !string.IsNullOrEmpty(rb.GroupName)) {
                string container = rb.NamingContainer == null ? "" : rb.NamingContainer.UniqueID;
                string group = string.IsNullOrEmpty(container) ? rb.GroupName : container + IdSeparator + rb.GroupName;
                ClientScript.RegisterForEventValidation(group, null);
            }
            foreach (Control child in c.Controls) RegisterGroups(child);
        }
    }
}
