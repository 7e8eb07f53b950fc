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
            // An asynchronous postback's error says the error itself, as the framework on
            // Windows does (Mono sends the wrapper's "Exception of type ... was thrown").
            sm.AsyncPostBackError += (s, args) => {
                Exception inner = args.Exception;
                while (inner.InnerException != null) inner = inner.InnerException;
                sm.AsyncPostBackErrorMessage = inner.Message;
            };
        }

        // An error before the page's Init (request validation reads the posted form first)
        // reaches no ScriptManager: an asynchronous postback gets the framework's error
        // answer with the error's own words here.
        protected override void OnError(EventArgs e)
        {
            base.OnError(e);
            Exception inner = Server.GetLastError();
            if (inner == null || Request.Headers["X-MicrosoftAjax"] != "Delta=true") return;
            while (inner.InnerException != null) inner = inner.InnerException;
            Server.ClearError();
            Response.Clear();
            Response.StatusCode = 200;
            Response.ContentType = "text/plain";
            Response.Write(inner.Message.Length + "|error|500|" + inner.Message + "|");
            Context.ApplicationInstance.CompleteRequest();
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

namespace Portal
{
    // A multi-line text box that renders its text as it is: Mono's TextBox writes a tab of
    // indentation inside the textarea, which the browser keeps as part of the value, so every
    // full postback would add one to the posted text.
    public class TextArea : TextBox
    {
        public TextArea() { TextMode = TextBoxMode.MultiLine; }

        protected override void Render(HtmlTextWriter writer)
        {
            writer.Write("<textarea name=\"" + UniqueID + "\" id=\"" + ClientID + "\" rows=\"2\" cols=\"20\">\n" +
                         System.Web.HttpUtility.HtmlEncode(Text) + "</textarea>");
        }
    }
}
