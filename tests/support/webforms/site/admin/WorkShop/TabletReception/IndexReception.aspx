<%@ Page Language="C#" MasterPageFile="~/Site.master" Inherits="Portal.ReceptionPage" EnableEventValidation="true" ValidateRequest="true" %>
<%@ Register TagPrefix="p" TagName="Login" Src="~/Login1.ascx" %>
<%@ Register TagPrefix="p" Namespace="Portal" Assembly="Portal" %>
<asp:Content ID="Content1" ContentPlaceHolderID="ContentPlaceHolder1" runat="server">
<asp:Panel ID="pnlLogin" runat="server">
  <input type="hidden" name="__STAGE" value="login" />
  <p:Login ID="Login1" runat="server" />
  <asp:Literal ID="litStandIn" runat="server" />
</asp:Panel>
<asp:UpdatePanel ID="UpdatePanel1" runat="server">
<ContentTemplate>
<asp:Literal ID="litStage" runat="server" />
<asp:MultiView ID="mvWizard" runat="server" ActiveViewIndex="0">
  <asp:View ID="vChassis" runat="server">
    <div>شماره شاسی: <asp:TextBox ID="txtShomareShasi" runat="server" OnTextChanged="Chassis_Changed" />
    <asp:Button ID="Button2" runat="server" Text="جستجو" OnClick="Search_Click" /></div>
    <asp:Label ID="lblChassisNote" runat="server" />
    <asp:GridView ID="GrdChassis" runat="server" AutoGenerateColumns="false" OnRowCommand="Grid_RowCommand" Visible="false">
      <Columns>
        <asp:BoundField DataField="Vin" HeaderText="شاسی" />
        <asp:TemplateField><ItemTemplate><asp:Button ID="btnSelect" runat="server" Text="انتخاب" CommandName="Pick" /></ItemTemplate></asp:TemplateField>
      </Columns>
    </asp:GridView>
  </asp:View>
  <asp:View ID="vBasic" runat="server">
    <div><asp:TextBox ID="txtAvarande" runat="server" /><asp:TextBox ID="txtMobile" runat="server" />
    <asp:TextBox ID="txtHeram" runat="server" /><asp:TextBox ID="txtKiloometr" runat="server" /></div>
    <div><asp:RadioButton ID="ckServiceadi" runat="server" GroupName="service" Text="عادی" Checked="true" />
    <asp:RadioButton ID="ckAvalie" runat="server" GroupName="service" Text="اولیه" /></div>
    <div><asp:RadioButton ID="ckAadi" runat="server" GroupName="cartype" Text="عادی" Checked="true" />
    <asp:RadioButton ID="ckTasadofi" runat="server" GroupName="cartype" Text="تصادفی" />
    <asp:RadioButton ID="ckEmdad" runat="server" GroupName="cartype" Text="امداد" /></div>
    <div><asp:DropDownList ID="DDL_VaziatSookht" runat="server" /><asp:DropDownList ID="DDL_VaziatCharkhha" runat="server" /></div>
    <asp:Button ID="Button1" runat="server" Text="مرحله بعد" OnClick="Basic_Click" />
    <input type="hidden" id="kmKeys" name="kmKeys" value="" />
  </asp:View>
  <asp:View ID="vDefects" runat="server">
    <canvas id="myCanvas" width="490" height="340" style="border:1px solid #000"></canvas>
    <input type="hidden" id="hfCanvas" name="hfCanvas" value="" />
    <input type="submit" id="btnErsal" name="btnErsal" value="مرحله بعد"
      onclick="document.getElementById('hfCanvas').value=document.getElementById('myCanvas').toDataURL()" />
  </asp:View>
  <asp:View ID="vLights" runat="server">
    <div>
    <asp:CheckBox ID="ckKamarband" runat="server" Text="کمربند" /> <asp:CheckBox ID="ckKisehava" runat="server" Text="کیسه هوا" />
    <asp:CheckBox ID="ckService" runat="server" Text="سرویس" /> <asp:CheckBox ID="ckTormozdasti" runat="server" Text="ترمز دستی" />
    <asp:CheckBox ID="ckABS" runat="server" Text="ABS" /> <asp:CheckBox ID="ckTPMS" runat="server" Text="TPMS" />
    <asp:CheckBox ID="ckLent" runat="server" Text="لنت" /> <asp:CheckBox ID="ckBatri" runat="server" Text="باتری" />
    <asp:CheckBox ID="ckRoghanmotor" runat="server" Text="روغن موتور" /> <asp:CheckBox ID="ckCheck" runat="server" Text="چک" />
    <asp:CheckBox ID="ckHararat" runat="server" Text="حرارت" /> <asp:CheckBox ID="ckGearbox" runat="server" Text="گیربکس" />
    </div>
    <asp:Button ID="btnSabtAvalie" runat="server" Text="ثبت" OnClick="Lights_Click" />
  </asp:View>
  <asp:View ID="vStatements" runat="server">
    <div id="rows"></div>
    <input type="button" id="btnAddEz" value="افزودن" onclick="var n=document.querySelectorAll('#rows .row').length+1;var d=document.createElement('div');d.className='row';d.innerHTML='<input type=text id=txtEz'+n+' name=txtEz'+n+'><input type=text id=txtKarshenas'+n+' name=txtKarshenas'+n+'>';document.getElementById('rows').appendChild(d);" />
    <input type="submit" id="btnSendEzhar" name="btnSendEzhar" value="ارسال" />
  </asp:View>
  <asp:View ID="vSignature" runat="server">
    <canvas id="signCanvas" width="300" height="120"></canvas>
    <input type="submit" id="btnErsal" name="btnErsal" value="ادامه" />
  </asp:View>
  <asp:View ID="vFinal" runat="server">
    <div><input type="text" id="datepicker0" name="datepicker0" />
    <asp:TextBox ID="txtHour" runat="server" /><asp:TextBox ID="txtMablagh" runat="server" />
    <p:TextArea ID="txtTozihat" runat="server" /></div>
    <div><asp:DropDownList ID="DDL_KindOfRep" runat="server" OnSelectedIndexChanged="RepairKind_Changed" />
    <asp:DropDownList ID="DDL_TurnType" runat="server" /><asp:DropDownList ID="DDL_Sex" runat="server" />
    <asp:DropDownList ID="DDL_Education" runat="server" /><asp:DropDownList ID="DDL_Age" runat="server" /></div>
    <asp:Label ID="lblRepairNote" runat="server" />
    <asp:Literal ID="litClientOption" runat="server" />
    <asp:Button ID="btnFinish" runat="server" Text="ثبت نهایی" OnClick="Finish_Click" />
  </asp:View>
  <asp:View ID="vResult" runat="server">
    <asp:Literal ID="litAlert" runat="server" />
  </asp:View>
</asp:MultiView>
</ContentTemplate>
</asp:UpdatePanel>
</asp:Content>
