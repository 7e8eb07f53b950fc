<%@ Page Language="C#" MasterPageFile="~/Site.master" Inherits="Portal.HistoryPage" EnableEventValidation="true" %>
<asp:Content ID="Content1" ContentPlaceHolderID="ContentPlaceHolder1" runat="server">
<asp:UpdatePanel ID="UpdatePanel1" runat="server">
<ContentTemplate>
<asp:Literal ID="litStage" runat="server" />
<div>شماره شاسی: <asp:TextBox ID="txtChassis" runat="server" /><asp:Button ID="Button1" runat="server" Text="جستجو" OnClick="Search_Click" /></div>
<asp:Panel ID="pnlVehicle" runat="server" Visible="false">
  <div>مدل: <asp:Label ID="lblModel" runat="server" /> شروع گارانتی: <asp:Label ID="lblGaranty" runat="server" /></div>
  <asp:Button ID="btnPart" runat="server" Text="قطعات" OnClick="Parts_Click" />
</asp:Panel>
<asp:GridView ID="grdParts" runat="server" AutoGenerateColumns="false" Visible="false">
  <Columns>
    <asp:TemplateField HeaderText="پذیرش"><ItemTemplate><asp:Label ID="lbl_PartNoReceptionCode" runat="server" Text='<%# Eval("ReceptionCode") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="کیلومتر"><ItemTemplate><asp:Label ID="lbl_PartNoReceptionCodeKiloo" runat="server" Text='<%# Eval("Km") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="تاریخ"><ItemTemplate><asp:Label ID="lbl_RecDate" runat="server" Text='<%# Eval("Date") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="کد"><ItemTemplate><asp:Label ID="lbl_LogisticCode" runat="server" Text='<%# Eval("LogisticCode") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="تامین کننده"><ItemTemplate><asp:Label ID="lblSuplierName" runat="server" Text='<%# Eval("Supplier") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="قطعه"><ItemTemplate><asp:Label ID="lblPartFarsiName" runat="server" Text='<%# Eval("PartName") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="قیمت"><ItemTemplate><asp:Label ID="lblPricePart" runat="server" Text='<%# Eval("Price") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="تعداد"><ItemTemplate><asp:Label ID="lblTedadPArt" runat="server" Text='<%# Eval("Quantity") %>' /></ItemTemplate></asp:TemplateField>
    <asp:TemplateField HeaderText="گارانتی"><ItemTemplate><asp:Label ID="lblPartGaranty" runat="server" Text='<%# Eval("Warranty") %>' /></ItemTemplate></asp:TemplateField>
  </Columns>
</asp:GridView>
</ContentTemplate>
</asp:UpdatePanel>
</asp:Content>
