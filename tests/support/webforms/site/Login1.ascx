<%@ Control Language="C#" ClientIDMode="AutoID" %>
<div id="loginBox">
<asp:Label ID="lblMessage" runat="server" />
<asp:TextBox ID="txtUserID" runat="server" />
<asp:TextBox ID="txtPassword" runat="server" TextMode="Password" />
<asp:TextBox ID="txtCaptcha" runat="server" />
<asp:Button ID="btnLogin" runat="server" Text="ورود" />
</div>
